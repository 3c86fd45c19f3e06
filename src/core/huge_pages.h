#pragma once
// Large buffers that are filled once (a workspace read, a call arriving from the page) ask the
// kernel for huge pages before their first touch. On the machines we run on each first touch
// of a 4 KiB page costs some 11 µs, so 150 MB of fresh memory cost over half a second; in
// 2 MiB pages the same takes a few milliseconds. Where the kernel declines, nothing changes.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace tavrino {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// For the whole 2 MiB pages within [data, data + size); smaller buffers are left alone.
inline void advise_huge_pages(void* data, std::size_t size) {
  if (data == nullptr || size < 2 * kHugePageBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePageBytes - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace tavrino
