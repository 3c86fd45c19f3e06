#pragma once
// The vault's key holder, registered once at start and empty (locked).
//
// One lock around an optional 32-byte data key; absent means locked. The key is wiped when it
// is replaced, taken out by a lock, and when the state is destroyed at program end. A lock left
// broken by a failed task answers "Tresor nicht verfügbar" for the rest of the run.

#include <optional>

#include "core/breakable_lock.h"
#include "core/result.h"
#include "core/secret_bytes.h"

namespace tavrino {

inline constexpr const char* kVaultLockedText = "Tresor ist gesperrt.";
inline constexpr const char* kVaultUnavailableText = "Tresor nicht verfügbar";
inline constexpr std::size_t kDataKeyBytes = 32;

class VaultState {
 public:
  VaultState() = default;
  VaultState(const VaultState&) = delete;
  VaultState& operator=(const VaultState&) = delete;

  // Held only to swap or copy the key, never across a derivation or file access.
  BreakableLock<std::optional<SecretBytes>>& key_slot() { return key_; }

 private:
  BreakableLock<std::optional<SecretBytes>> key_;
};

// A copy of the unlocked data key, taken under the lock. The caller drops (and so wipes) it as
// soon as its one encryption or decryption is done.
// Fails with "Tresor ist gesperrt." or "Tresor nicht verfügbar".
Result<SecretBytes> data_key(VaultState& vault);

// Stores `key` in place of any key held (which is wiped). Fails only on a broken lock.
Result<void> store_data_key(VaultState& vault, SecretBytes key);

// Takes the key out and wipes it; locking a locked vault changes nothing.
Result<void> clear_data_key(VaultState& vault);

}  // namespace tavrino
