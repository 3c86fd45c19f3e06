// Fuzz harness for what the page can send the shell: the bridge's call frames, and the envelope
// text each call hands on to the argument reader. Built with libFuzzer, ASan and UBSan where
// clang is there, else under g++ with the sanitizers and standalone_driver.cpp; ctest runs it
// briefly either way (tests/fuzz/CMakeLists.txt).
//
// Besides the sanitizers' findings, it stops on a broken promise of the reader: a call over a
// limit handed over, a refused call with something left in it, or an argument text that the
// reader takes although the JSON reader refuses it (or the other way round).

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/command_args.h"
#include "platform/shell/call_envelope.h"
#include "platform/shell/page_bridge_frames.h"
#include "platform/shell/page_bridge_reader.h"

namespace {

using namespace tavrino;
using namespace tavrino::platform;
using namespace tavrino::platform::bridge;

[[noreturn]] void broken(const char* promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

// Small limits, so that short inputs reach and pass each of them.
constexpr FrameLimits kSmall{64, 8, 3, 32};

void check_arguments(const std::string& envelope) {
  // The argument reader and the JSON reader must agree on what is one JSON object. The JSON
  // reader skips a byte order mark at the start, which no page sends.
  if (std::string_view(envelope).starts_with("\xEF\xBB\xBF")) return;
  const bool ours = static_cast<bool>(CommandArgs::parse("fuzz", envelope));
  // The JSON reader takes a NUL byte for the end of its input; JSON allows none anywhere.
  if (envelope.find('\0') != std::string::npos) {
    if (ours) broken("argument reader took a NUL byte");
    return;
  }
  const bool theirs = nlohmann::json::accept(envelope) &&
                      nlohmann::json::parse(envelope, nullptr, false).is_object();
  if (ours != theirs) broken("argument reader and JSON reader disagree");
}

void read_all(const std::uint8_t* data, std::size_t size, const FrameLimits& limits) {
  MemorySource in(data, size);
  for (;;) {
    std::uint32_t id = 0;
    MessageParts parts;
    const FrameOutcome outcome = read_call_frame(in, id, parts, limits);
    if (outcome == FrameOutcome::kEnded) {
      if (!parts.envelope.empty() || !parts.binary.empty()) broken("ended frame left parts");
      return;
    }
    if (outcome == FrameOutcome::kRefused) {
      if (!parts.envelope.empty() || !parts.binary.empty()) broken("refused frame left parts");
      continue;
    }
    if (parts.envelope.size() > limits.envelope_bytes) broken("envelope over its limit");
    if (parts.binary.size() > limits.parts) broken("parts over their limit");
    std::uint64_t total = 0;
    for (const auto& part : parts.binary) {
      if (part.key.size() > limits.key_bytes) broken("key over its limit");
      total += part.bytes().size();
    }
    if (total > limits.call_part_bytes) broken("bytes over their limit");
    check_arguments(parts.envelope);
    // Taken apart as the shell does, for the sanitizers; the router checks what it hands on.
    static_cast<void>(split_envelope(std::move(parts.envelope)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_all(data, size, kSmall);
  read_all(data, size, kFrameLimits);
  return 0;
}
