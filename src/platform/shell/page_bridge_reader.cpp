#include "platform/shell/page_bridge_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/huge_pages.h"
#include "core/secret_bytes.h"
#include "platform/shell/page_bridge_frames.h"

namespace tavrino::platform::bridge {
namespace {

// What a buffer takes at first, and the step it discards in: a password envelope fits in one
// piece, so no grown-out-of copy of it is ever left behind.
constexpr std::size_t kFirstPieceBytes = 64 * 1024;

bool read_u32(ByteSource& in, std::uint32_t& value) { return in.read(&value, sizeof value); }

// A refused frame's bytes pass through `sink`, which is wiped after: a refused envelope may
// hold a password as well as any other.
bool discard(ByteSource& in, std::uint64_t size) {
  char sink[kFirstPieceBytes];
  bool read = true;
  while (read && size > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof sink));
    read = in.read(sink, piece);
    size -= piece;
  }
  wipe_memory(sink, sizeof sink);
  return read;
}

// Reads `size` bytes into `out`, growing it by doubling as they arrive. With `wipe`, each
// buffer grown out of is wiped before it is freed.
template <typename Buffer>
bool read_growing(ByteSource& in, std::size_t size, Buffer& out, bool wipe) {
  out.clear();
  std::size_t have = 0;
  while (have < size) {
    const std::size_t room = std::min(size, std::max(kFirstPieceBytes, 2 * have));
    if (room > out.capacity()) {
      Buffer bigger;
      bigger.reserve(room);
      advise_huge_pages(bigger.data(), bigger.capacity());
      bigger.assign(out.begin(), out.end());
      if (wipe) wipe_memory(out.data(), out.size());
      out = std::move(bigger);
    }
    out.resize(room);
    if (!in.read(out.data() + have, room - have)) {
      out.resize(have);
      return false;
    }
    have = room;
  }
  return true;
}

}  // namespace

bool FdSource::read(void* out, std::size_t size) {
  auto* at = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::read(fd_, at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool MemorySource::read(void* out, std::size_t size) {
  if (size > left_) {
    left_ = 0;
    return false;
  }
  if (size > 0) std::memcpy(out, data_, size);
  data_ += size;
  left_ -= size;
  return true;
}

const FrameLimits kFrameLimits{kMaxEnvelopeBytes, kMaxKeyBytes, kMaxParts, kMaxPartBytes};

FrameOutcome read_call_frame(ByteSource& in, std::uint32_t& id, MessageParts& parts,
                             const FrameLimits& limits) {
  struct WipeUnlessKept {
    MessageParts& parts;
    bool keep = false;
    ~WipeUnlessKept() {
      if (keep) return;
      wipe_string(parts.envelope);
      parts.envelope.clear();
      parts.binary.clear();
    }
  } guard{parts};
  parts.envelope.clear();
  parts.binary.clear();

  std::uint32_t size = 0;
  if (!read_u32(in, id) || !read_u32(in, size)) return FrameOutcome::kEnded;
  // Once over a limit, the rest of the frame is only read past.
  bool refused = size > limits.envelope_bytes;
  if (refused ? !discard(in, size) : !read_growing(in, size, parts.envelope, true))
    return FrameOutcome::kEnded;
  std::uint32_t count = 0;
  if (!read_u32(in, count)) return FrameOutcome::kEnded;
  refused = refused || count > limits.parts;
  std::uint64_t call_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!read_u32(in, size)) return FrameOutcome::kEnded;
    refused = refused || size > limits.key_bytes;
    std::string key;
    if (refused ? !discard(in, size) : !read_growing(in, size, key, false))
      return FrameOutcome::kEnded;
    if (!read_u32(in, size)) return FrameOutcome::kEnded;
    call_bytes += size;
    refused = refused || call_bytes > limits.call_part_bytes;
    std::vector<std::uint8_t> bytes;
    if (refused ? !discard(in, size) : !read_growing(in, size, bytes, false))
      return FrameOutcome::kEnded;
    if (!refused) parts.binary.push_back(BinaryArgument::own(std::move(key), std::move(bytes)));
  }
  if (refused) return FrameOutcome::kRefused;
  guard.keep = true;
  return FrameOutcome::kCall;
}

}  // namespace tavrino::platform::bridge
