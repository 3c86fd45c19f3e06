#include "workspace/workspace_commands.h"

namespace tavrino::commands {

CommandAnswer load_workspace(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer save_workspace(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
