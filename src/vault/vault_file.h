#pragma once
// "vault.json": the data key wrapped twice, once under the password and once under the
// recovery key. Compact JSON, six byte arrays in a fixed order; no version or parameters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavrino {

struct VaultFile {
  std::vector<std::uint8_t> salt;                  // 16 bytes
  std::vector<std::uint8_t> nonce;                 // 24 bytes
  std::vector<std::uint8_t> wrapped_key;           // 48 bytes
  std::vector<std::uint8_t> recovery_salt;         // 16 bytes
  std::vector<std::uint8_t> recovery_nonce;        // 24 bytes
  std::vector<std::uint8_t> recovery_wrapped_key;  // 48 bytes
};

// Compact JSON with the members in declared order, no blanks, no trailing line feed.
std::string vault_file_json(const VaultFile& file);

// The strict reader: members in any order, unknown members skipped, each of the six exactly
// once as an array of integers 0..255, nothing but white space after the object. Lengths are
// not checked here. Fails with the reader's own message.
Result<VaultFile> parse_vault_file(std::string_view text);

}  // namespace tavrino
