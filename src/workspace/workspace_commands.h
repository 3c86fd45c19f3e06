#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer load_workspace(CommandContext& context, const CommandArgs& args);
CommandAnswer save_workspace(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
