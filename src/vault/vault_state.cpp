/*
 * Three functions over VaultState's key slot. Each holds the slot's lock for one step and fails
 * with kVaultUnavailableText when the lock cannot be taken.
 */
#include "vault/vault_state.h"

namespace tavrino {

Result<SecretBytes> data_key(VaultState& vault) {
  auto guard = vault.key_slot().lock();
  if (!guard) return fail(kVaultUnavailableText);
  if (!guard->operator*().has_value()) return fail(kVaultLockedText);
  // clone leaves the held key in place, so the vault stays unlocked after the copy is returned.
  return (*guard)->value().clone();
}

Result<void> store_data_key(VaultState& vault, SecretBytes key) {
  auto guard = vault.key_slot().lock();
  if (!guard) return fail(kVaultUnavailableText);
  // Move-assigning a SecretBytes wipes the key held before.
  **guard = std::move(key);
  return {};
}

Result<void> clear_data_key(VaultState& vault) {
  auto guard = vault.key_slot().lock();
  if (!guard) return fail(kVaultUnavailableText);
  guard->operator*().reset();
  return {};
}

}  // namespace tavrino
