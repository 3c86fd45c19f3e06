#include "desktop/desktop_commands.h"

namespace tavrino::commands {

CommandAnswer open_audio_folder(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
