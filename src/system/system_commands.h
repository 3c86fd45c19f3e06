#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer hardware_profile(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
