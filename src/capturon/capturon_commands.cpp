#include "capturon/capturon_commands.h"

namespace tavrino::commands {

CommandAnswer start_capturon(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer stop_capturon(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer read_capturon(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer capturon_level(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer release_capturon(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer set_recording_power_state(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
