#include "engine/upload/upload_commands.h"

namespace tavrino::commands {

CommandAnswer begin_report_upload(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer append_report_upload(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer release_report_uploads(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }
CommandAnswer extract_report_documents(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
