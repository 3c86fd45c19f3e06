#include "vault/vault_commands.h"

namespace tavrino::commands {

CommandAnswer vault_status(CommandContext&, const CommandArgs&) {
  return fail(kNotAvailableYetText);
}
CommandAnswer setup_vault(CommandContext&, const CommandArgs&) {
  return fail(kNotAvailableYetText);
}
CommandAnswer unlock_vault(CommandContext&, const CommandArgs&) {
  return fail(kNotAvailableYetText);
}
CommandAnswer unlock_with_recovery(CommandContext&, const CommandArgs&) {
  return fail(kNotAvailableYetText);
}
CommandAnswer lock_vault(CommandContext&, const CommandArgs&) { return fail(kNotAvailableYetText); }

}  // namespace tavrino::commands
