#pragma once
// Command bodies of this subsystem, called by the command router.

#include <string_view>

#include "core/command_context.h"

namespace tavrino {

// Stores a stop request for a catalog model. When no download is taken to run (the model was
// paused or stopped before), the model folder's partial files are deleted here instead.
Result<void> cancel_download(const AppHandle& app, std::string_view model_id);

namespace commands {

CommandAnswer download_model(CommandContext& context, const CommandArgs& args);
CommandAnswer pause_model_download(CommandContext& context, const CommandArgs& args);
CommandAnswer cancel_model_download(CommandContext& context, const CommandArgs& args);
CommandAnswer model_download_progress(CommandContext& context, const CommandArgs& args);

}  // namespace commands
}  // namespace tavrino
