#include "lib/model_download/download_commands.h"

namespace tavrino::commands {

CommandAnswer download_model(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer pause_model_download(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer cancel_model_download(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer model_download_progress(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
