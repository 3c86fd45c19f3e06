#pragma once
// The one format of every encrypted file: 24-byte random nonce, XChaCha20-Poly1305 ciphertext,
// 16-byte tag, under the 32-byte data key with empty associated data. No header, no version:
// a blob is always the plaintext size plus 40 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace tavrino {

inline constexpr std::size_t kBlobNonceBytes = 24;
inline constexpr std::size_t kBlobTagBytes = 16;
inline constexpr std::size_t kBlobOverheadBytes = kBlobNonceBytes + kBlobTagBytes;

inline constexpr const char* kEncryptFailedText = "Verschlüsselung fehlgeschlagen.";
inline constexpr const char* kBlobInvalidText = "Verschlüsselte Datei ist ungültig.";
inline constexpr const char* kDecryptFailedText = "Entschlüsselung fehlgeschlagen.";

// Nonce, ciphertext and tag of `plaintext`; "Verschlüsselung fehlgeschlagen." on any failure
// (including a key that is not 32 bytes).
Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> plaintext);

// The plaintext of `blob`: "Verschlüsselte Datei ist ungültig." below 40 bytes,
// "Entschlüsselung fehlgeschlagen." when authentication fails (wrong key or damaged data).
Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> blob);

// The same format for callers that cannot afford a second copy of large data (recordings of
// up to 1 GiB): `bytes` is turned into the ciphertext in place; the blob is then the nonce,
// `bytes` and the tag, in that order.
struct BlobFrame {
  std::array<std::uint8_t, kBlobNonceBytes> nonce{};
  std::array<std::uint8_t, kBlobTagBytes> tag{};
};
Result<BlobFrame> encrypt_in_place(std::span<const std::uint8_t> key,
                                   std::span<std::uint8_t> bytes);

// Decrypts a whole blob in place; on success the plaintext is
// blob.subspan(kBlobNonceBytes, blob.size() - kBlobOverheadBytes). Texts as for decrypt().
Result<void> decrypt_in_place(std::span<const std::uint8_t> key, std::span<std::uint8_t> blob);

}  // namespace tavrino
