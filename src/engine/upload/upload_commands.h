#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer begin_report_upload(CommandContext& context, const CommandArgs& args);
CommandAnswer append_report_upload(CommandContext& context, const CommandArgs& args);
CommandAnswer release_report_uploads(CommandContext& context, const CommandArgs& args);
CommandAnswer extract_report_documents(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
