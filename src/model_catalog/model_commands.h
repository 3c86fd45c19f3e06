#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer installed_models(CommandContext& context, const CommandArgs& args);
CommandAnswer uninstall_model(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
