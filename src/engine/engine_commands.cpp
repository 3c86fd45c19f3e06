#include "engine/engine_commands.h"

namespace tavrino::commands {

CommandAnswer run_engine(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
