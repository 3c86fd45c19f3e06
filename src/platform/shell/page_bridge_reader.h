#pragma once
// Takes one call frame of the page bridge (page_bridge_frames.h) off a byte stream. Every
// length in the frame is checked against its limit before anything is taken for it, and the
// buffers grow only as the bytes arrive, so a frame that declares a gigabyte and then stops
// costs what it carried. A frame over a limit is read to its end and discarded, so the stream
// stays in step and the call can be refused on its own.
//
// Free of GTK and WebKit, so tests and the fuzz harness can drive it from memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/command_args.h"

namespace tavrino::platform {

// One call of the page: the JSON envelope text and the byte arguments handed over as bytes.
struct MessageParts {
  std::string envelope;
  std::vector<BinaryArgument> binary;
};

namespace bridge {

// Reads exactly `size` bytes into `out`; false when the stream ends or fails first.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool read(void* out, std::size_t size) = 0;
};

// A blocking socket or pipe.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  bool read(void* out, std::size_t size) override;

 private:
  int fd_;
};

// Bytes in memory (tests, the fuzz harness).
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  bool read(void* out, std::size_t size) override;
  std::size_t left() const { return left_; }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

// The bounds a frame is held to (page_bridge_frames.h); tests pass smaller ones.
struct FrameLimits {
  std::uint32_t envelope_bytes;
  std::uint32_t key_bytes;
  std::uint32_t parts;
  std::uint64_t call_part_bytes;  // all byte arguments of the call together
};
extern const FrameLimits kFrameLimits;

enum class FrameOutcome {
  kCall,     // `parts` holds the call
  kRefused,  // a length passed its limit; the frame was discarded and `parts` is empty
  kEnded,    // the stream ended or failed, also in the middle of a frame
};

// Reads the next frame. `id` is set as soon as it has arrived, so a refusal can be answered.
// The envelope may hold a password: whatever is not handed over in `parts` is wiped.
FrameOutcome read_call_frame(ByteSource& in, std::uint32_t& id, MessageParts& parts,
                             const FrameLimits& limits = kFrameLimits);

}  // namespace bridge
}  // namespace tavrino::platform
