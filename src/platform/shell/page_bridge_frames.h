#pragma once
// The frames on the socket between the page bridge module (in the web process) and the shell.
// Both ends are one build on one machine, so numbers go in the machine's own byte order.
//
// A call, module -> shell:
//   u32 call id, u32 envelope size, the envelope {"cmd": NAME, "args": {...}} as UTF-8,
//   u32 number of byte arguments, then for each: u32 key size, the key, u32 size, the bytes.
// An answer, shell -> module:
//   u32 call id, u32 kind, u64 size, then the payload: the JSON text {"ok": VALUE} or
//   {"error": TEXT} (kind text), or the value's bytes themselves (kind bytes); or, with call id
//   0 and kind event, an event for the page's listeners.
// A call over one of the limits below is answered with an error and the connection stays.

#include <limits.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tavrino::platform::bridge {

// The user message that asks the shell for the socket, answered with its end in the fd list.
inline constexpr const char* kConnectMessage = "tavrino-bridge-connect";
// The page's global through which the injected transport finds the module's call function;
// the transport takes it away before any page code runs.
inline constexpr const char* kGlobalName = "__tavrinoBridge__";

inline constexpr std::uint32_t kAnswerText = 0;
inline constexpr std::uint32_t kAnswerBytes = 1;
// An event for the page's listeners (call id 0): the JSON text {"handler": CALLBACK,
// "message": {"event": NAME, "id": LISTENER, "payload": VALUE}}.
inline constexpr std::uint32_t kAnswerEvent = 2;

// No byte argument can be larger than the largest recording the back end stores (1 GiB); a
// larger one is refused before it is sent or read. The one byte over lets the back end answer
// its own text for a recording just past its limit. All byte arguments of one call together
// are held to the same bound.
inline constexpr std::uint64_t kMaxPartBytes = (1ull << 30) + 1;
// The envelope is the command's JSON text without its bytes; the largest is a saved workspace
// (texts only), which grows with every session a practice keeps: it is held to the bound of a
// recording, not to any size a workspace reaches in years. Memory is taken only as its bytes
// arrive, so the bound costs nothing until a call comes near it.
inline constexpr auto kMaxEnvelopeBytes = static_cast<std::uint32_t>(kMaxPartBytes);
// Keys are short names ("bytes", "chunk"); anything longer is no call of our page.
inline constexpr std::uint32_t kMaxKeyBytes = 256;
// Our page passes at most one byte argument per call.
inline constexpr std::uint32_t kMaxParts = 8;
// An answer is at most a workspace or a recording piece; a header past this is no answer of
// the shell's.
inline constexpr std::uint64_t kMaxAnswerBytes = 1ull << 32;

struct AnswerHeader {
  std::uint32_t id;
  std::uint32_t kind;
  std::uint64_t size;
};
static_assert(sizeof(AnswerHeader) == 16);

// Sends all of `parts` on the blocking socket `fd` (the pieces are advanced as they go); false
// when the peer is gone.
inline bool send_all(int fd, iovec* parts, std::size_t count) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = std::min<std::size_t>(count, IOV_MAX);
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    auto left = static_cast<std::size_t>(sent);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return true;
}

}  // namespace tavrino::platform::bridge
