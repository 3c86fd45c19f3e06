#include "system/system_commands.h"

namespace tavrino::commands {

CommandAnswer hardware_profile(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
