#pragma once
// Command bodies of this subsystem, called by the command router.

#include <string>
#include <string_view>
#include <vector>

#include "core/command_context.h"

namespace tavrino {

// The ids of the installed catalog models, in the order the file system lists their folders.
std::vector<std::string> installed_model_ids(const AppHandle& app);
// Removes the model's folder with everything in it, finished and partial files alike. Refused
// while a download of the same model runs.
Result<void> uninstall_model_files(const AppHandle& app, std::string_view model_id);

namespace commands {

CommandAnswer installed_models(CommandContext& context, const CommandArgs& args);
CommandAnswer uninstall_model(CommandContext& context, const CommandArgs& args);

}  // namespace commands
}  // namespace tavrino
