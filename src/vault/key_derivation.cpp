/*
 * Turns a secret and a salt into a 32-byte key-encryption key with Argon2id, and seals or opens a
 * key with XChaCha20-Poly1305 under it. The Argon2 cost sits in three atomics that start at the
 * KdfCost defaults and that only the test setter changes. derive() reads them once per call.
 * crypt() is the sealing side with a nonce the caller supplies, and unwrap_key() derives the key
 * and then opens the wrapped key with it.
 */
#include "vault/key_derivation.h"

#include <argon2.h>
#include <sodium.h>

#include <atomic>
#include <cctype>
#include <string>

#include "vault/encrypted_blob.h"

namespace tavrino {
namespace {

constexpr std::size_t kKekBytes = 32;
constexpr std::size_t kWrapNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

// Each cost field is its own atomic, so a test can change the cost while other threads derive
// without a data race.
std::atomic<std::uint32_t> g_memory_kib{KdfCost{}.memory_kib};
std::atomic<std::uint32_t> g_passes{KdfCost{}.passes};
std::atomic<std::uint32_t> g_lanes{KdfCost{}.lanes};

std::string derivation_text(int code) {
  std::string text = argon2_error_message(code);
  // The library capitalises its sentences ("Salt is too short"); our answers carry the
  // message as a cause, in lower case.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

void set_kdf_cost_for_tests(const KdfCost& cost) {
  g_memory_kib = cost.memory_kib;
  g_passes = cost.passes;
  g_lanes = cost.lanes;
}

KdfCost current_kdf_cost() { return KdfCost{g_memory_kib.load(), g_passes.load(), g_lanes.load()}; }

// A zero-length secret or salt still hands argon2 a real pointer (to `empty`), so no null pointer
// ever sits beside a zero length.
Result<SecretBytes> derive(std::string_view secret, std::span<const std::uint8_t> salt) {
  const KdfCost cost = current_kdf_cost();
  SecretBytes out(kKekBytes);
  // argon2 takes non-const pointers but does not write through the inputs.
  std::uint8_t empty = 0;
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  context.pwd =
      secret.empty() ? &empty : reinterpret_cast<std::uint8_t*>(const_cast<char*>(secret.data()));
  context.pwdlen = static_cast<std::uint32_t>(secret.size());
  context.salt = salt.empty() ? &empty : const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = cost.passes;
  context.m_cost = cost.memory_kib;
  context.lanes = cost.lanes;
  context.threads = cost.lanes;
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  // The lengths above were narrowed to 32 bits. This check refuses inputs over 4 GiB, which would
  // otherwise reach argon2 with a wrapped length, for example 4 GiB plus one byte passed as length
  // 1.
  if (secret.size() > UINT32_MAX || salt.size() > UINT32_MAX)
    return fail(derivation_text(ARGON2_PWD_TOO_LONG));
  const int code = argon2id_ctx(&context);
  if (code != ARGON2_OK) return fail(derivation_text(code));
  return out;
}

Result<std::vector<std::uint8_t>> crypt(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> plaintext) {
  if (sodium_init() < 0 || nonce.size() != kWrapNonceBytes || key.size() != kKekBytes) {
    return fail(kEncryptFailedText);
  }
  // The buffer holds the ciphertext, which is as long as the plaintext, plus the 16-byte tag. A
  // 32-byte data key wraps to 48 bytes.
  std::vector<std::uint8_t> out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(),
                                                 plaintext.size(), nullptr, 0, nullptr,
                                                 nonce.data(), key.data()) != 0) {
    return fail(kEncryptFailedText);
  }
  out.resize(written);
  return out;
}

Result<SecretBytes> unwrap_key(std::string_view secret, std::span<const std::uint8_t> salt,
                               std::span<const std::uint8_t> nonce,
                               std::span<const std::uint8_t> wrapped) {
  auto kek = derive(secret, salt);
  if (!kek) return kek.failure();
  if (nonce.size() != kWrapNonceBytes) return fail(kVaultInvalidText);
  // Input shorter than the tag cannot hold a sealed key, so it is reported as a wrong secret. The
  // check also keeps the subtraction below from wrapping.
  if (sodium_init() < 0 || wrapped.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return fail(kWrongSecretText);
  }
  SecretBytes plain(wrapped.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long plain_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plain_size, nullptr, wrapped.data(),
                                                 wrapped.size(), nullptr, 0, nonce.data(),
                                                 kek->data()) != 0) {
    return fail(kWrongSecretText);
  }
  return plain;
}

}  // namespace tavrino
