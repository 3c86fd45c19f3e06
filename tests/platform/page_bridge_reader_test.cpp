// The page bridge's call frames as the shell reads them: every length is held to its limit
// before anything is taken for it, a refused call leaves the stream in step, and memory grows
// only with the bytes that have arrived.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "platform/shell/page_bridge_frames.h"
#include "platform/shell/page_bridge_reader.h"

namespace tavrino::platform::bridge {
namespace {

constexpr std::uint32_t kHuge = 0xFFFFFFFF;

// Builds frames as the module writes them; sizes may be given apart from the bytes that follow.
struct Frame {
  std::vector<std::uint8_t> bytes;
  // Appends the four bytes of the value as they lie in memory, so lengths and ids come out in the
  // machine's own byte order; each builder returns the frame so calls can be chained.
  Frame& u32(std::uint32_t value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  // Appends text with no length before it, so a case can declare one size and send a different
  // number of bytes.
  Frame& raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  Frame& sized(const std::string& text) {
    return u32(static_cast<std::uint32_t>(text.size())).raw(text);
  }
};

// One whole call: id, envelope, then (key, bytes) pairs.
Frame call(std::uint32_t id, const std::string& envelope,
           const std::vector<std::pair<std::string, std::string>>& parts = {}) {
  // Layout traced for call(1, "{}"): id (4 bytes), envelope length 2 (4), "{}" (2), part count 0
  // (4), which is 14 bytes in all; each part then adds its sized key and sized bytes.
  Frame f;
  f.u32(id).sized(envelope).u32(static_cast<std::uint32_t>(parts.size()));
  for (const auto& [key, bytes] : parts) f.sized(key).sized(bytes);
  return f;
}

// Small limits, so that each can be reached and passed by a few bytes.
constexpr FrameLimits kSmall{16, 4, 2, 8};

TEST(PageBridgeReader, HoldsEveryLengthToItsLimitAndStaysInStep) {
  const std::string at_limit_envelope(16, 'e');
  struct Case {
    const char* name;
    Frame frame;
    FrameOutcome outcome;
  };
  // Read against kSmall, these cases show the fourth limit caps all part bytes together:
  // "12345678" (8) is taken, while "12345" plus "1234" (9) is refused like a single 9-byte part.
  Case cases[] = {
      {"envelope empty", call(1, ""), FrameOutcome::kCall},
      {"envelope at the limit", call(1, at_limit_envelope), FrameOutcome::kCall},
      {"envelope one over", call(1, at_limit_envelope + "e"), FrameOutcome::kRefused},
      {"key empty", call(1, "{}", {{"", "ab"}}), FrameOutcome::kCall},
      {"key at the limit", call(1, "{}", {{"kkkk", "ab"}}), FrameOutcome::kCall},
      {"key one over", call(1, "{}", {{"kkkkk", "ab"}}), FrameOutcome::kRefused},
      {"no parts", call(1, "{}", {}), FrameOutcome::kCall},
      {"parts at the limit", call(1, "{}", {{"a", "1"}, {"b", "2"}}), FrameOutcome::kCall},
      {"parts one over", call(1, "{}", {{"a", "1"}, {"b", "2"}, {"c", "3"}}),
       FrameOutcome::kRefused},
      {"part empty", call(1, "{}", {{"a", ""}}), FrameOutcome::kCall},
      {"part at the limit", call(1, "{}", {{"a", "12345678"}}), FrameOutcome::kCall},
      {"part one over", call(1, "{}", {{"a", "123456789"}}), FrameOutcome::kRefused},
      {"parts together over", call(1, "{}", {{"a", "12345"}, {"b", "1234"}}),
       FrameOutcome::kRefused},
      // Declared sizes the bytes never follow: the stream ends inside the frame.
      {"envelope 0xFFFFFFFF", Frame().u32(1).u32(kHuge).raw("{}"), FrameOutcome::kEnded},
      {"key 0xFFFFFFFF", Frame().u32(1).sized("{}").u32(1).u32(kHuge).raw("k"),
       FrameOutcome::kEnded},
      {"parts 0xFFFFFFFF", Frame().u32(1).sized("{}").u32(kHuge).sized("a").sized("1"),
       FrameOutcome::kEnded},
      {"part 0xFFFFFFFF", Frame().u32(1).sized("{}").u32(1).sized("a").u32(kHuge).raw("xy"),
       FrameOutcome::kEnded},
      {"part larger than what follows",
       Frame().u32(1).sized("{}").u32(1).sized("a").u32(5).raw("xy"), FrameOutcome::kEnded},
      {"id only", Frame().u32(1), FrameOutcome::kEnded},
      {"nothing", Frame(), FrameOutcome::kEnded},
  };
  // The kHuge cases end as kEnded rather than kRefused: a refusal has to pass over the declared
  // bytes to stay in step, and here those bytes never come.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good call follows each one that is whole.
    std::vector<std::uint8_t> stream = c.frame.bytes;
    const Frame next = call(2, R"({"cmd":"a"})", {{"b", "ok"}});
    // The good call is added only after a whole frame; after a cut frame it would be read as the
    // missing rest of that frame.
    if (c.outcome != FrameOutcome::kEnded)
      stream.insert(stream.end(), next.bytes.begin(), next.bytes.end());
    MemorySource in(stream.data(), stream.size());
    std::uint32_t id = 0;
    MessageParts parts;
    ASSERT_EQ(read_call_frame(in, id, parts, kSmall), c.outcome);
    // Any outcome other than a call must hand over no envelope or parts, not even what was read
    // before the refusal or the end.
    if (c.outcome != FrameOutcome::kCall) {
      EXPECT_TRUE(parts.envelope.empty());
      EXPECT_TRUE(parts.binary.empty());
    }
    if (c.outcome == FrameOutcome::kEnded) continue;
    EXPECT_EQ(id, 1u) << "the refusal can be answered to its call";
    // This second read succeeds only if the refusal consumed exactly the refused frame's bytes, no
    // more and no fewer.
    ASSERT_EQ(read_call_frame(in, id, parts, kSmall), FrameOutcome::kCall);
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(parts.envelope, R"({"cmd":"a"})");
    ASSERT_EQ(parts.binary.size(), 1u);
    EXPECT_EQ(parts.binary[0].key, "b");
    EXPECT_EQ(std::string(parts.binary[0].bytes().begin(), parts.binary[0].bytes().end()), "ok");
    // Nothing is left over, so the refused frame and the good call were read to their exact ends.
    EXPECT_EQ(in.left(), 0u);
  }
}

TEST(PageBridgeReader, HandsOverEnvelopeKeysAndBytesExactly) {
  std::string all;
  // Every byte value from 0 to 255, including zero and bytes that are not valid UTF-8, must pass
  // through the part unchanged.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const Frame f = call(7, R"({"cmd":"store_audio","args":{"filename":"ä.wav"}})",
                       {{"bytes", all}, {"none", ""}});
  MemorySource in(f.bytes.data(), f.bytes.size());
  std::uint32_t id = 0;
  MessageParts parts;
  // Read with the default limits, which these small parts stay within.
  ASSERT_EQ(read_call_frame(in, id, parts), FrameOutcome::kCall);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(parts.envelope, R"({"cmd":"store_audio","args":{"filename":"ä.wav"}})");
  ASSERT_EQ(parts.binary.size(), 2u);
  EXPECT_EQ(parts.binary[0].key, "bytes");
  EXPECT_EQ(std::string(parts.binary[0].bytes().begin(), parts.binary[0].bytes().end()), all);
  EXPECT_EQ(parts.binary[1].key, "none");
  EXPECT_TRUE(parts.binary[1].bytes().empty());
}

// Heap in use, mapped blocks included.
std::size_t heap_in_use() {
  // uordblks counts bytes in use inside the arenas and hblkhd counts bytes in separately mapped
  // blocks, where glibc puts very large allocations such as a reservation of a declared size.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Records the most heap in use at any read, while the reader holds what it has taken.
class WatchedSource : public ByteSource {
 public:
  WatchedSource(const std::vector<std::uint8_t>& bytes) : inner_(bytes.data(), bytes.size()) {}
  // The heap is sampled before each read, so anything the reader reserved ahead of the bytes it
  // asks for is already counted.
  bool read(void* out, std::size_t size) override {
    peak_ = std::max(peak_, heap_in_use());
    return inner_.read(out, size);
  }
  std::size_t peak() const { return peak_; }

 private:
  MemorySource inner_;
  std::size_t peak_ = 0;
};

TEST(PageBridgeReader, MemoryGrowsOnlyWithTheBytesThatArrive) {
  const std::string some(1000, 'x');
  struct Case {
    const char* name;
    Frame frame;
  };
  // Each case declares a size at or above a limit but sends only 1000 bytes, so the stream ends
  // inside the frame.
  Case cases[] = {
      {"envelope at its limit, 1000 bytes sent", Frame().u32(1).u32(kMaxEnvelopeBytes).raw(some)},
      {"envelope 0xFFFFFFFF, 1000 bytes sent", Frame().u32(1).u32(kHuge).raw(some)},
      {"part at its limit, 1000 bytes sent",
       Frame().u32(1).sized("{}").u32(1).sized("bytes").u32(kMaxPartBytes).raw(some)},
      {"part 0xFFFFFFFF, 1000 bytes sent",
       Frame().u32(1).sized("{}").u32(1).sized("bytes").u32(kHuge).raw(some)},
      {"key 0xFFFFFFFF, 1000 bytes sent", Frame().u32(1).sized("{}").u32(1).u32(kHuge).raw(some)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = heap_in_use();
    WatchedSource in(c.frame.bytes);
    std::uint32_t id = 0;
    MessageParts parts;
    EXPECT_EQ(read_call_frame(in, id, parts), FrameOutcome::kEnded);
    // Reserving a declared size of 0xFFFFFFFF, about 4 GiB, up front would break this 1 MiB bound
    // by far.
    EXPECT_LT(in.peak(), before + (1u << 20)) << "bytes taken beyond what arrived";
  }
}

TEST(PageBridgeReader, ReadsFromASocketAsTheBytesTrickleIn) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd reader_end(ends[0]);
  UniqueFd writer_end(ends[1]);
  const std::string payload(300'000, 'p');
  // The 10-byte key is over the limit of 4 set below, so this call is refused while the one after
  // it must still be read whole.
  Frame frames = call(1, R"({"cmd":"a","args":{}})", {{"kkkkkkkkkk", "1"}});  // key over 4
  const Frame good = call(2, R"({"cmd":"append_report_upload","args":{}})", {{"b", payload}});
  frames.bytes.insert(frames.bytes.end(), good.bytes.begin(), good.bytes.end());
  std::thread writer([&] {
    // Small pieces, so that every read of the reader meets a partial frame.
    for (std::size_t at = 0; at < frames.bytes.size(); at += 4093) {
      const std::size_t n = std::min<std::size_t>(4093, frames.bytes.size() - at);
      // A failed ASSERT here only leaves the writer lambda, not the test.
      ASSERT_EQ(::write(writer_end.get(), frames.bytes.data() + at, n), static_cast<ssize_t>(n));
    }
    // Closing the writer gives the reader end of stream, which the third read must report as
    // kEnded.
    writer_end.reset();
  });
  FdSource in(reader_end.get());
  std::uint32_t id = 0;
  MessageParts parts;
  // These are the default limits except for a key limit of 4, so the 300,000-byte part is measured
  // against the real part limit.
  const FrameLimits limits{kMaxEnvelopeBytes, 4, kMaxParts, kMaxPartBytes};
  EXPECT_EQ(read_call_frame(in, id, parts, limits), FrameOutcome::kRefused);
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(read_call_frame(in, id, parts, limits), FrameOutcome::kCall);
  EXPECT_EQ(id, 2u);
  ASSERT_EQ(parts.binary.size(), 1u);
  EXPECT_EQ(parts.binary[0].bytes().size(), payload.size());
  EXPECT_EQ(read_call_frame(in, id, parts, limits), FrameOutcome::kEnded);
  writer.join();
}

}  // namespace
}  // namespace tavrino::platform::bridge
