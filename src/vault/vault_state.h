#pragma once
// The vault's key holder, registered once at start and empty (locked).

namespace tavrino {

class VaultState {
 public:
  VaultState() = default;
  VaultState(const VaultState&) = delete;
  VaultState& operator=(const VaultState&) = delete;
};

}  // namespace tavrino
