#include "model_catalog/model_commands.h"

namespace tavrino::commands {

CommandAnswer installed_models(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer uninstall_model(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
