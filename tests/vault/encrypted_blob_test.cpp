// The encrypted file format: sizes, fresh nonces, and refusal of every damaged byte.

#include "vault/encrypted_blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <utility>

namespace tavrino {
namespace {

const std::vector<std::uint8_t> kKey(32, 0x42);

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// An empty plaintext gives 40 bytes: a 24-byte nonce and a 16-byte tag. One byte fewer, or no
// bytes at all, is refused as an invalid file, not as a failed decryption.
TEST(EncryptedBlob, SizeBoundaries) {
  auto empty = encrypt(kKey, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 40u);
  auto back = decrypt(kKey, *empty);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back->empty());
  EXPECT_EQ(decrypt(kKey, std::vector<std::uint8_t>(empty->begin(), empty->end() - 1)).error(),
            "Verschlüsselte Datei ist ungültig.");
  EXPECT_EQ(decrypt(kKey, {}).error(), "Verschlüsselte Datei ist ungültig.");

  auto text = encrypt(kKey, bytes_of("Sitzung"));
  ASSERT_TRUE(text);
  // "Sitzung" has 7 bytes, so its blob has 47.
  EXPECT_EQ(text->size(), 7u + 40u);
  EXPECT_EQ(*decrypt(kKey, *text), bytes_of("Sitzung"));
}

TEST(EncryptedBlob, EveryEncryptionHasItsOwnNonce) {
  auto a = *encrypt(kKey, bytes_of("gleicher Text"));
  auto b = *encrypt(kKey, bytes_of("gleicher Text"));
  // Two encryptions of the same text differ in their 24-byte nonces and in everything after them.
  EXPECT_NE(std::vector<std::uint8_t>(a.begin(), a.begin() + 24),
            std::vector<std::uint8_t>(b.begin(), b.begin() + 24));
  EXPECT_NE(std::vector<std::uint8_t>(a.begin() + 24, a.end()),
            std::vector<std::uint8_t>(b.begin() + 24, b.end()));
}

TEST(EncryptedBlob, AnyFlippedBitOrWrongKeyIsRefused) {
  const auto blob = *encrypt(kKey, bytes_of("Befund"));
  // Each of the 368 bits of the 46-byte blob is flipped in turn. The size stays valid, so each
  // case fails at decryption.
  for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
    auto damaged = blob;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(decrypt(kKey, damaged).error(), "Entschlüsselung fehlgeschlagen.") << "bit " << bit;
  }
  std::vector<std::uint8_t> other_key(32, 0x43);
  EXPECT_EQ(decrypt(other_key, blob).error(), "Entschlüsselung fehlgeschlagen.");
  // A 31-byte key makes the encryption fail.
  EXPECT_EQ(encrypt(std::vector<std::uint8_t>(31, 1), bytes_of("x")).error(),
            "Verschlüsselung fehlgeschlagen.");
}

TEST(EncryptedBlob, InPlaceFormIsTheSameFormat) {
  std::vector<std::uint8_t> data(100'000);
  std::iota(data.begin(), data.end(), 0);
  const auto original = data;
  // encrypt_in_place encrypts the buffer where it is and returns the nonce and tag. Nonce, data
  // and tag joined in that order form a blob that decrypt accepts.
  auto frame = encrypt_in_place(kKey, data);
  ASSERT_TRUE(frame);
  std::vector<std::uint8_t> blob(frame->nonce.begin(), frame->nonce.end());
  blob.insert(blob.end(), data.begin(), data.end());
  blob.insert(blob.end(), frame->tag.begin(), frame->tag.end());
  EXPECT_EQ(*decrypt(kKey, blob), original);

  auto in_place = *encrypt(kKey, original);
  ASSERT_TRUE(decrypt_in_place(kKey, in_place));
  // decrypt_in_place leaves the plaintext between the 24-byte nonce and the 16-byte tag.
  EXPECT_EQ(std::vector<std::uint8_t>(in_place.begin() + 24, in_place.end() - 16), original);
}

// A blob authenticated piece by piece as it is read opens to the one-call form's plaintext,
// also where the decryption is shared among threads; nothing is decrypted unless all of it is
// authenticated.
TEST(EncryptedBlob, OpeningInPiecesIsTheOneCallForm) {
  // Sixteen mebibytes plus 17 bytes.
  const std::size_t large = (std::size_t{16} << 20) + 17;  // shared among the threads
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{65}, large}) {
    std::vector<std::uint8_t> plain(size);
    // The iota values wrap every 256 bytes and start at the size, so each size has different
    // content.
    std::iota(plain.begin(), plain.end(), static_cast<std::uint8_t>(size));
    const auto blob = *encrypt(kKey, plain);
    std::array<std::uint8_t, kBlobNonceBytes> nonce{};
    std::array<std::uint8_t, kBlobTagBytes> tag{};
    std::copy(blob.begin(), blob.begin() + kBlobNonceBytes, nonce.begin());
    std::copy(blob.end() - kBlobTagBytes, blob.end(), tag.begin());
    const std::vector<std::uint8_t> ciphertext(blob.begin() + kBlobNonceBytes,
                                               blob.end() - kBlobTagBytes);

    // Authenticates the body in pieces of 1, 10, 73, 514 bytes and so on, since each step is the
    // last times 7 plus 3. The last leave_out bytes are skipped. open then decrypts the body in
    // place against the tag. The lambda returns the error text and the body as open left it.
    auto opened_with = [&](std::vector<std::uint8_t> body, std::size_t leave_out) {
      BlobOpening opening(kKey, nonce);
      // Uneven pieces, as reads return them.
      for (std::size_t at = 0, step = 1; at < body.size() - leave_out;
           at += step, step = step * 7 + 3) {
        opening.authenticate({body.data() + at, std::min(step, body.size() - leave_out - at)});
      }
      auto opened = opening.open(body, tag);
      return std::pair{opened ? std::string() : opened.error(), body};
    };
    auto [error, body] = opened_with(ciphertext, 0);
    EXPECT_EQ(error, "") << size;
    EXPECT_EQ(body, plain) << size;
    // The empty body is only opened whole.
    if (size == 0) continue;
    auto flipped = ciphertext;
    flipped[size / 2] ^= 0x20;
    auto [flipped_error, flipped_body] = opened_with(flipped, 0);
    EXPECT_EQ(flipped_error, "Entschlüsselung fehlgeschlagen.") << size;
    // A refused body comes back unchanged, so no plaintext is written before the tag is checked.
    EXPECT_EQ(flipped_body, flipped) << "decrypted although refused";
    // One unauthenticated trailing byte is enough for the refusal.
    EXPECT_EQ(opened_with(ciphertext, 1).first, "Entschlüsselung fehlgeschlagen.")
        << "a piece left out";
  }
  std::array<std::uint8_t, kBlobNonceBytes> nonce{};
  std::array<std::uint8_t, kBlobTagBytes> tag{};
  std::vector<std::uint8_t> body(10);
  // A 31-byte key is refused at open.
  BlobOpening short_key(std::vector<std::uint8_t>(31, 1), nonce);
  short_key.authenticate(body);
  EXPECT_EQ(short_key.open(body, tag).error(), "Entschlüsselung fehlgeschlagen.");
}

// The piecewise form is the one-call form: every size around the cipher's 64-byte blocks and
// the stream's pieces decrypts with decrypt() and has its size; a failing sink ends the stream.
TEST(EncryptedBlob, StreamedBlobIsTheSameFormat) {
  const std::size_t piece = kBlobStreamPiece;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{63}, std::size_t{64},
        std::size_t{65}, piece - 1, piece, piece + 1, 2 * piece + 17}) {
    std::vector<std::uint8_t> plain(size);
    std::iota(plain.begin(), plain.end(), static_cast<std::uint8_t>(size));
    std::vector<std::uint8_t> blob;
    std::size_t largest = 0;
    auto streamed =
        encrypt_to(kKey, plain, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
          largest = std::max(largest, bytes.size());
          blob.insert(blob.end(), bytes.begin(), bytes.end());
          return {};
        });
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(blob.size(), size + 40) << size;
    // No piece handed to the sink exceeds kBlobStreamPiece.
    EXPECT_LE(largest, piece);
    auto back = decrypt(kKey, blob);
    ASSERT_TRUE(back) << size << ": " << back.error();
    EXPECT_EQ(*back, plain) << size;
  }

  int pieces = 0;
  // The plaintext is three pieces long. The sink fails on its second call, encrypt_to returns the
  // sink's own error, and no third call is made.
  auto refused = encrypt_to(kKey, std::vector<std::uint8_t>(3 * piece),
                            [&](std::span<const std::uint8_t>) -> Result<void> {
                              return ++pieces == 2 ? fail("Datenträger voll") : Result<void>{};
                            });
  EXPECT_EQ(refused.error(), "Datenträger voll");
  EXPECT_EQ(pieces, 2);
  pieces = 0;
  EXPECT_EQ(encrypt_to(std::vector<std::uint8_t>(31, 1), bytes_of("x"),
                       [&](std::span<const std::uint8_t>) -> Result<void> {
                         ++pieces;
                         return {};
                       })
                .error(),
            "Verschlüsselung fehlgeschlagen.");
  // With a bad key, encryption fails before the sink is called.
  EXPECT_EQ(pieces, 0);
}

}  // namespace
}  // namespace tavrino
