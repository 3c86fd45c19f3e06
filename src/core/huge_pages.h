#pragma once
// Large buffers that are filled once (a workspace read, a call arriving from the page) ask the
// kernel for huge pages before their first touch. On the machines we run on each first touch
// of a 4 KiB page costs some 11 µs, so 150 MB of fresh memory cost over half a second; in
// 2 MiB pages the same takes a few milliseconds. Where the kernel declines, nothing changes.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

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

// Touches a fresh buffer before it is filled, from several threads at once. On the virtual
// machines we run on, memory the machine has not used before costs some 1.5 ms a megabyte on
// its first touch, and the touches of several threads overlap: a year's workspace arriving in
// fresh memory took a quarter of a second for this alone, a third of that when touched by four.
// Writes zeros: only for memory that holds nothing yet.
inline void touch_fresh_memory(void* data, std::size_t size) {
  constexpr std::size_t kThreads = 4;
  constexpr std::size_t kPage = 4096;
  if (data == nullptr || size < 8 * kHugePageBytes) return;
  auto* bytes = static_cast<unsigned char*>(data);
  const std::size_t share = (size / kThreads + kPage - 1) / kPage * kPage;
  auto touch = [bytes, size, share](std::size_t from) {
    const std::size_t to = from + share < size ? from + share : size;
    for (std::size_t at = from; at < to; at += kPage) bytes[at] = 0;
  };
  std::vector<std::thread> helpers;
  for (std::size_t from = share; from < size; from += share) helpers.emplace_back(touch, from);
  touch(0);
  for (auto& helper : helpers) helper.join();
}

}  // namespace tavrino
