#pragma once
// Key-encryption keys and the wrapping of the data key.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/secret_bytes.h"

namespace tavrino {

// Argon2id cost. The vault file records no parameters, so production always uses the
// defaults below (64 MiB, 3 passes, 1 lane); only tests lower them, to stay fast where the
// cost is not what they check.
struct KdfCost {
  std::uint32_t memory_kib = 65536;
  std::uint32_t passes = 3;
  std::uint32_t lanes = 1;
};
void set_kdf_cost_for_tests(const KdfCost& cost);
KdfCost current_kdf_cost();

inline constexpr const char* kVaultInvalidText = "Tresor ist ungültig.";
inline constexpr const char* kWrongSecretText =
    "Passwort oder Wiederherstellungsschlüssel ist falsch.";

// Argon2id (version 0x13, 32-byte output, no secret or associated data) of the secret's
// UTF-8 bytes and `salt`. A refusal answers the derivation's own text ("salt is too short").
Result<SecretBytes> derive(std::string_view secret, std::span<const std::uint8_t> salt);

// XChaCha20-Poly1305 of `plaintext` under `key` and `nonce`, empty associated data: ciphertext
// followed by the 16-byte tag. "Verschlüsselung fehlgeschlagen." for a nonce that is not 24
// bytes or any other failure.
Result<std::vector<std::uint8_t>> crypt(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> plaintext);

// Derives, checks the nonce ("Tresor ist ungültig."), then authenticates and decrypts
// ("Passwort oder Wiederherstellungsschlüssel ist falsch."). The derivation comes first, so
// every attempt costs a full derivation.
Result<SecretBytes> unwrap_key(std::string_view secret, std::span<const std::uint8_t> salt,
                               std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> wrapped);

}  // namespace tavrino
