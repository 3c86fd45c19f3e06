#include "vault/encrypted_blob.h"

#include <sodium.h>

namespace tavrino {
namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kBlobNonceBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kBlobTagBytes);

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool key_fits(std::span<const std::uint8_t> key) {
  return key.size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
}

}  // namespace

Result<BlobFrame> encrypt_in_place(std::span<const std::uint8_t> key,
                                   std::span<std::uint8_t> bytes) {
  if (!sodium_ready() || !key_fits(key)) return fail(kEncryptFailedText);
  BlobFrame frame;
  randombytes_buf(frame.nonce.data(), frame.nonce.size());
  // Same input and output address: the stream cipher works byte for byte, so this is safe.
  if (crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
          bytes.data(), frame.tag.data(), nullptr, bytes.data(), bytes.size(), nullptr, 0, nullptr,
          frame.nonce.data(), key.data()) != 0) {
    return fail(kEncryptFailedText);
  }
  return frame;
}

Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> blob(kBlobNonceBytes + plaintext.size() + kBlobTagBytes);
  std::span<std::uint8_t> body(blob.data() + kBlobNonceBytes, plaintext.size());
  if (!plaintext.empty()) std::copy(plaintext.begin(), plaintext.end(), body.begin());
  auto frame = encrypt_in_place(key, body);
  if (!frame) return frame.failure();
  std::copy(frame->nonce.begin(), frame->nonce.end(), blob.begin());
  std::copy(frame->tag.begin(), frame->tag.end(), blob.end() - kBlobTagBytes);
  return blob;
}

Result<void> decrypt_in_place(std::span<const std::uint8_t> key, std::span<std::uint8_t> blob) {
  if (blob.size() < kBlobOverheadBytes) return fail(kBlobInvalidText);
  if (!sodium_ready() || !key_fits(key)) return fail(kDecryptFailedText);
  std::uint8_t* body = blob.data() + kBlobNonceBytes;
  const std::size_t body_size = blob.size() - kBlobOverheadBytes;
  // The tag is checked before any plaintext is written.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(body, nullptr, body, body_size,
                                                          body + body_size, nullptr, 0, blob.data(),
                                                          key.data()) != 0) {
    return fail(kDecryptFailedText);
  }
  return {};
}

Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> key,
                                          std::span<const std::uint8_t> blob) {
  if (blob.size() < kBlobOverheadBytes) return fail(kBlobInvalidText);
  std::vector<std::uint8_t> work(blob.begin(), blob.end());
  if (auto opened = decrypt_in_place(key, work); !opened) return opened.failure();
  work.erase(work.end() - kBlobTagBytes, work.end());
  work.erase(work.begin(), work.begin() + kBlobNonceBytes);
  return work;
}

}  // namespace tavrino
