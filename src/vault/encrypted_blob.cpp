#include "vault/encrypted_blob.h"

#include <sodium.h>

#include <algorithm>
#include <future>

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

// XChaCha20-Poly1305 (IETF) as libsodium builds it, taken apart so the text can go in pieces:
// a subkey from HChaCha20 over the first 16 nonce bytes, ChaCha20 (IETF) under it with the last
// 8 nonce bytes, block 0 keying Poly1305, the text enciphered from block 1 on, and the tag over
// the ciphertext, its padding to 16 bytes and the two 64-bit little-endian lengths
// (associated data: none). This sets up the subkey, the inner nonce and the tag's state.
void begin_stream(std::span<const std::uint8_t> key, const std::uint8_t* nonce,
                  std::span<std::uint8_t, crypto_stream_chacha20_ietf_KEYBYTES> subkey,
                  std::span<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> inner_nonce,
                  crypto_onetimeauth_poly1305_state* mac) {
  crypto_core_hchacha20(subkey.data(), nonce, key.data(), nullptr);
  std::fill(inner_nonce.begin(), inner_nonce.begin() + 4, 0);
  std::copy(nonce + 16, nonce + kBlobNonceBytes, inner_nonce.begin() + 4);
  std::array<std::uint8_t, 64> block0{};
  crypto_stream_chacha20_ietf(block0.data(), block0.size(), inner_nonce.data(), subkey.data());
  crypto_onetimeauth_poly1305_init(mac, block0.data());
  sodium_memzero(block0.data(), block0.size());
}

// The tag once all `length` bytes of ciphertext went into `mac`.
std::array<std::uint8_t, kBlobTagBytes> finish_tag(crypto_onetimeauth_poly1305_state* mac,
                                                   std::uint64_t length) {
  std::array<std::uint8_t, 16> tail{};
  crypto_onetimeauth_poly1305_update(mac, tail.data(), (16 - length % 16) % 16);
  for (int i = 0; i < 8; ++i) tail[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  crypto_onetimeauth_poly1305_update(mac, tail.data(), tail.size());
  std::array<std::uint8_t, kBlobTagBytes> tag{};
  crypto_onetimeauth_poly1305_final(mac, tag.data());
  return tag;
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

// The construction of begin_stream(), the ciphertext leaving in pieces.
Result<void> encrypt_to(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
                        BlobSink sink, void* context) {
  if (!sodium_ready() || !key_fits(key)) return fail(kEncryptFailedText);
  static_assert(kBlobStreamPiece % 64 == 0, "pieces must end on a ChaCha20 block");
  std::array<std::uint8_t, kBlobNonceBytes> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  std::array<std::uint8_t, crypto_stream_chacha20_ietf_KEYBYTES> subkey{};
  std::array<std::uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> inner_nonce{};
  crypto_onetimeauth_poly1305_state mac;
  begin_stream(key, nonce.data(), subkey, inner_nonce, &mac);

  auto result = sink(context, nonce);
  // The stream cipher of the next piece runs on a second thread while this one's tag is
  // computed and it is written: for a year's workspace the cipher alone took as long as the
  // disk.
  auto encrypt_piece = [&](std::size_t done, std::vector<std::uint8_t>& piece) {
    const std::size_t size = std::min(kBlobStreamPiece, plaintext.size() - done);
    piece.resize(size);
    // The IETF block counter is 32 bits wide, as in the one-call form: 256 GiB, far beyond any
    // document held in memory.
    const auto counter = static_cast<std::uint32_t>(1 + done / 64);
    crypto_stream_chacha20_ietf_xor_ic(piece.data(), plaintext.data() + done, size,
                                       inner_nonce.data(), counter, subkey.data());
  };
  std::array<std::vector<std::uint8_t>, 2> pieces;
  std::future<void> next;
  if (result && !plaintext.empty()) encrypt_piece(0, pieces[0]);
  for (std::size_t done = 0, index = 0; result && done < plaintext.size();
       done += kBlobStreamPiece, ++index) {
    if (next.valid()) next.get();
    std::vector<std::uint8_t>& piece = pieces[index % 2];
    const std::size_t following = done + kBlobStreamPiece;
    if (following < plaintext.size()) {
      next = std::async(std::launch::async, encrypt_piece, following,
                        std::ref(pieces[(index + 1) % 2]));
    }
    crypto_onetimeauth_poly1305_update(&mac, piece.data(), piece.size());
    result = sink(context, piece);
  }
  if (next.valid()) next.wait();
  sodium_memzero(subkey.data(), subkey.size());
  if (!result) {
    sodium_memzero(&mac, sizeof mac);
    return result;
  }
  return sink(context, finish_tag(&mac, plaintext.size()));
}

static_assert(sizeof(crypto_onetimeauth_poly1305_state) <= 256);

// The construction of begin_stream(), the other way round.
BlobOpening::BlobOpening(std::span<const std::uint8_t> key,
                         std::span<const std::uint8_t, kBlobNonceBytes> nonce) {
  if (!sodium_ready() || !key_fits(key)) return;
  usable_ = true;
  begin_stream(key, nonce.data(), subkey_, inner_nonce_,
               reinterpret_cast<crypto_onetimeauth_poly1305_state*>(mac_.data()));
}

BlobOpening::~BlobOpening() {
  sodium_memzero(subkey_.data(), subkey_.size());
  sodium_memzero(mac_.data(), mac_.size());
}

void BlobOpening::authenticate(std::span<const std::uint8_t> piece) {
  if (!usable_) return;
  crypto_onetimeauth_poly1305_update(
      reinterpret_cast<crypto_onetimeauth_poly1305_state*>(mac_.data()), piece.data(),
      piece.size());
  authenticated_ += piece.size();
}

Result<void> BlobOpening::open(std::span<std::uint8_t> body,
                               std::span<const std::uint8_t, kBlobTagBytes> tag) {
  if (!usable_ || authenticated_ != body.size()) return fail(kDecryptFailedText);
  const auto computed =
      finish_tag(reinterpret_cast<crypto_onetimeauth_poly1305_state*>(mac_.data()), body.size());
  usable_ = false;  // the state is spent
  if (crypto_verify_16(computed.data(), tag.data()) != 0) return fail(kDecryptFailedText);
  // The stream cipher runs on several threads, each from its own block: a year's workspace
  // took the cipher longer than reading it.
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kLeast = std::size_t{4} << 20;
  const std::size_t share =
      body.size() < kThreads * kLeast ? body.size() : (body.size() / kThreads + 63) / 64 * 64;
  auto decrypt_share = [&](std::size_t from) {
    const std::size_t size = std::min(share, body.size() - from);
    const auto counter = static_cast<std::uint32_t>(1 + from / 64);
    crypto_stream_chacha20_ietf_xor_ic(body.data() + from, body.data() + from, size,
                                       inner_nonce_.data(), counter, subkey_.data());
  };
  std::vector<std::future<void>> others;
  for (std::size_t from = share; from < body.size(); from += share) {
    others.push_back(std::async(std::launch::async, decrypt_share, from));
  }
  if (!body.empty()) decrypt_share(0);
  for (auto& other : others) other.get();
  return {};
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
