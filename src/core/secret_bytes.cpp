/*
 * Wipes secrets from memory: wipe_memory zeroes buffers through libsodium, SecretBytes and
 * SecretString zero their storage on wipe, move and destruction, and wipe_stack_below zeroes a
 * deep stack area and then the vector registers that may still hold copies.
 */
#include "core/secret_bytes.h"

#include <sodium.h>

namespace tavrino {

void wipe_memory(void* data, std::size_t size) {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

namespace {

#if defined(__x86_64__)
// glibc's string functions use ymm16-31 where AVX-512 exists, ymm0-15 or xmm0-15 elsewhere.
[[gnu::target("avx512f")]] void clear_avx512_registers() {
  asm volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31"
      :
      :
      : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25",
        "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

// Zeroes all of zmm0-15 / ymm0-15.
[[gnu::target("avx")]] void clear_avx_registers() {
  asm volatile("vzeroall"
               :
               :
               : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                 "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

void clear_sse_registers() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, "
      "%%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, "
      "%%xmm15"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

void clear_vector_registers() {
  // AVX-512 machines get zmm16-31 cleared first; the AVX or SSE branch below then covers registers
  // 0-15, which every x86-64 processor has.
  if (__builtin_cpu_supports("avx512f")) clear_avx512_registers();
  if (__builtin_cpu_supports("avx")) {
    clear_avx_registers();
  } else {
    clear_sse_registers();
  }
}
#else
// Other processors: the stack wipe alone.
void clear_vector_registers() {}
#endif

}  // namespace

// Kept out of line so its own frame, and the zeroed area in it, lies below the caller's frame
// rather than merged into it.
[[gnu::noinline]] void wipe_stack_below() {
  // Far deeper than the Argon2 and BLAKE2b frames (a few KiB), far below a thread's 8 MiB.
  unsigned char area[64 * 1024];
  sodium_memzero(area, sizeof area);
  // Keeps the area from being proven dead and dropped.
  asm volatile("" : : "r"(area) : "memory");
  clear_vector_registers();
}

void wipe_string(std::string& text) {
  // The whole capacity: a shorter assignment earlier may have left secret bytes behind the end.
  wipe_memory(text.data(), text.capacity());
  text.clear();
}

SecretBytes::SecretBytes(std::size_t size) : bytes_(size, 0) {}
SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : bytes_(bytes.begin(), bytes.end()) {}
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  // The moved-from vector is emptied, so its later wipe and destruction touch no memory; the bytes
  // now belong to this object.
  other.bytes_.clear();
}
SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old secret is zeroed before its buffer is given up to the move.
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}
// Destruction goes through wipe(), so a key's bytes are zeroed before the vector frees them.
SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() {
  wipe_memory(bytes_.data(), bytes_.size());
  bytes_.clear();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    // The old text is zeroed first; the moved-from string is wiped too, as a short string's
    // characters may remain in its own inline buffer after the move.
    wipe_string(text_);
    text_ = std::move(other.text_);
    wipe_string(other.text_);
  }
  return *this;
}

}  // namespace tavrino
