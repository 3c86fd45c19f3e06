// The shell's end of the page bridge against a web process that stops reading its answers: the
// bridge stops taking calls while too much waits for the page, and takes the rest once the
// page reads again.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/page_bridge.h"
#include "platform/shell/page_bridge_frames.h"

namespace tavrino::platform {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> call_frame(std::uint32_t id) {
  const std::string envelope = R"({"cmd":"load_workspace","args":{}})";
  std::vector<std::uint8_t> frame;
  auto u32 = [&](std::uint32_t value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    frame.insert(frame.end(), p, p + 4);
  };
  u32(id);
  u32(static_cast<std::uint32_t>(envelope.size()));
  frame.insert(frame.end(), envelope.begin(), envelope.end());
  u32(0);
  return frame;
}

bool read_exactly(int fd, void* out, std::size_t size) {
  auto* at = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::read(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Runs the main loop (where the bridge hands over its calls) for `how_long`.
void run_main_loop(std::chrono::milliseconds how_long) {
  const auto until = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
}

TEST(PageBridge, TakesNoFurtherCallsWhileTooMuchWaitsForThePage) {
  // Every call asks for a megabyte (a workspace, in small); the page reads nothing at first.
  constexpr AnswerLimits kLimits{std::uint64_t{4} << 20, 4};
  constexpr std::size_t kAnswerBytes = std::size_t{1} << 20;
  constexpr std::uint32_t kCalls = 40;
  struct Case {
    const char* name;
    bool answer_at_once;    // else the answers are made only once the page reads again
    std::uint32_t at_most;  // calls taken while the page reads nothing
  };
  // Answers at once: the unread megabytes stop the bridge, after what the socket itself holds
  // (a few megabytes). Answers held back: the calls still running stop it.
  const Case cases[] = {
      {"answers made at once", true, 16},
      {"answers still being made", false, kLimits.running_calls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CallReply> held;
    std::uint32_t taken = 0;
    const std::string answer = "\"" + std::string(kAnswerBytes, 'a') + "\"";
    auto opened = PageBridge::open(
        [&](MessageParts, CallReply reply, CallBytesReply) {
          ++taken;
          if (c.answer_at_once) return reply(answer);
          held.push_back(std::move(reply));
        },
        kLimits);
    ASSERT_TRUE(opened) << opened.error();
    auto& [bridge, page] = *opened;
    for (std::uint32_t id = 1; id <= kCalls; ++id) {
      const auto frame = call_frame(id);
      ASSERT_EQ(::write(page.get(), frame.data(), frame.size()),
                static_cast<ssize_t>(frame.size()));
    }
    run_main_loop(1500ms);
    EXPECT_GE(taken, 1u);
    EXPECT_LE(taken, c.at_most) << "calls taken while the page read nothing";

    // The page reads again: every call is taken and answered, each once.
    std::map<std::uint32_t, int> answered;
    std::atomic<bool> reading = true;
    std::thread reader([&] {
      for (std::uint32_t n = 0; n < kCalls; ++n) {
        bridge::AnswerHeader header{};
        if (!read_exactly(page.get(), &header, sizeof header)) break;
        std::string payload(header.size, '\0');
        if (!read_exactly(page.get(), payload.data(), payload.size())) break;
        if (payload == "{\"ok\":" + answer + "}") ++answered[header.id];
      }
      reading = false;
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (reading && std::chrono::steady_clock::now() < deadline) {
      run_main_loop(20ms);
      for (auto& reply : held) reply(answer);
      held.clear();
    }
    if (reading) ::shutdown(page.get(), SHUT_RDWR);
    reader.join();
    EXPECT_EQ(taken, kCalls);
    EXPECT_EQ(answered.size(), kCalls);
    bridge.reset();
    run_main_loop(50ms);
  }
}

}  // namespace
}  // namespace tavrino::platform
