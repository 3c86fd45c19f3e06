#pragma once
// The one format of every encrypted file: 24-byte random nonce, XChaCha20-Poly1305 ciphertext,
// 16-byte tag, under the 32-byte data key with empty associated data. No header, no version:
// a blob is always the plaintext size plus 40 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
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

// The blob of `plaintext`, handed to `sink` piece by piece in file order (nonce, ciphertext in
// pieces of at most kBlobStreamPiece bytes, tag) instead of being held whole: the bytes are
// exactly those encrypt() would answer for the same nonce. Every piece goes through one small
// buffer, so a document of hundreds of megabytes costs no second copy of its size. The key is
// checked before the first piece; a failing sink ends the stream with its own failure.
inline constexpr std::size_t kBlobStreamPiece = 1 << 20;
using BlobSink = Result<void> (*)(void* context, std::span<const std::uint8_t> piece);
Result<void> encrypt_to(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                        BlobSink sink, void* context);
template <typename Sink>
Result<void> encrypt_to(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                        Sink&& sink) {
  return encrypt_to(
      key, plaintext,
      [](void* context, std::span<const std::uint8_t> piece) -> Result<void> {
        return (*static_cast<std::remove_reference_t<Sink>*>(context))(piece);
      },
      &sink);
}

// Opens a blob whose ciphertext comes in pieces (a file being read): the tag is computed over
// each piece as it arrives, so that once the last is read only the decryption is left, and
// that runs on several threads. Nothing is decrypted before the whole is authenticated.
class BlobOpening {
 public:
  // A key that is not 32 bytes fails open().
  BlobOpening(std::span<const std::uint8_t> key,
              std::span<const std::uint8_t, kBlobNonceBytes> nonce);
  ~BlobOpening();
  BlobOpening(const BlobOpening&) = delete;
  BlobOpening& operator=(const BlobOpening&) = delete;

  // The next piece of the ciphertext, in file order.
  void authenticate(std::span<const std::uint8_t> piece);
  // Checks `tag` against the pieces given, which must be exactly `body`, and only then turns
  // `body` into the plaintext in place. Texts as for decrypt().
  Result<void> open(std::span<std::uint8_t> body, std::span<const std::uint8_t, kBlobTagBytes> tag);

 private:
  bool usable_ = false;
  std::uint64_t authenticated_ = 0;
  std::array<std::uint8_t, 32> subkey_{};
  std::array<std::uint8_t, 12> inner_nonce_{};
  alignas(16) std::array<std::uint8_t, 256> mac_{};  // crypto_onetimeauth_poly1305_state
};

// Decrypts a whole blob in place; on success the plaintext is
// blob.subspan(kBlobNonceBytes, blob.size() - kBlobOverheadBytes). Texts as for decrypt().
Result<void> decrypt_in_place(std::span<const std::uint8_t> key, std::span<std::uint8_t> blob);

}  // namespace tavrino
