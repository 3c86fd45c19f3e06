#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer download_model(CommandContext& context, const CommandArgs& args);
CommandAnswer pause_model_download(CommandContext& context, const CommandArgs& args);
CommandAnswer cancel_model_download(CommandContext& context, const CommandArgs& args);
CommandAnswer model_download_progress(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
