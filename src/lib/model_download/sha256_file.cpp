/*
 * Computes a file's SHA-256 digest by streaming it through an OpenSSL digest context in fixed-size
 * blocks, then returns the digest as lower-case hex. The context sits in a unique_ptr with a
 * deleter that calls EVP_MD_CTX_free, so every early failure return frees it.
 */
#include "lib/model_download/sha256_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "core/unique_fd.h"

namespace tavrino {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Each byte becomes two characters, high nibble first: 0xA7 gives "a7", so a 32-byte SHA-256
// digest yields 64 characters.
std::string to_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

Result<std::string> sha256_file_blocking(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid())
    return fail(std::string("Modell-Hash konnte nicht gelesen werden: ") + std::strerror(errno));
  constexpr const char* kComputeFailed = "Modell-Hash konnte nicht berechnet werden: ";
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  // A context that could not be allocated and a failed initialisation are both reported as SHA-256
  // being unavailable.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return fail(std::string(kComputeFailed) + "SHA-256 nicht verfügbar");
  }
  // The whole file is read once, front to back.
  (void)::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> block(kDigestReadBlock);
  for (;;) {
    ssize_t got = ::read(file.get(), block.data(), block.size());
    if (got < 0) {
      // EINTR means a signal interrupted the read before any data arrived, so the read is retried
      // rather than failing the digest.
      if (errno == EINTR) continue;
      return fail(std::string(kComputeFailed) + std::strerror(errno));
    }
    // Zero bytes is end of file; a short positive read is hashed as it is and the loop reads
    // again.
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) != 1) {
      return fail(std::string(kComputeFailed) + "SHA-256 fehlgeschlagen");
    }
  }
  // EVP_MAX_MD_SIZE bounds every digest; `size` receives the real length, which is 32 for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    return fail(std::string(kComputeFailed) + "SHA-256 fehlgeschlagen");
  }
  return to_hex(digest, size);
}

}  // namespace tavrino
