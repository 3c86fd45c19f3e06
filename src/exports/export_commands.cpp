#include "exports/export_commands.h"

namespace tavrino::commands {

CommandAnswer save_export(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer download_consent_docx(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
