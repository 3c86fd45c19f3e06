#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer save_export(CommandContext& context, const CommandArgs& args);
CommandAnswer download_consent_docx(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
