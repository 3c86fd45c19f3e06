#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer vault_status(CommandContext& context, const CommandArgs& args);
CommandAnswer setup_vault(CommandContext& context, const CommandArgs& args);
CommandAnswer unlock_vault(CommandContext& context, const CommandArgs& args);
CommandAnswer unlock_with_recovery(CommandContext& context, const CommandArgs& args);
CommandAnswer lock_vault(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
