#include "engine/audio/audio_commands.h"

namespace tavrino::commands {

CommandAnswer store_audio(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer migrate_audio_files(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
