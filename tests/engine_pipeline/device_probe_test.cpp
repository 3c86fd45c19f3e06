// The device probe against the transcribe-cli stand-in: what counts as a Metal device, and a
// tool that fails or hangs counting as none.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/macos_asr/transcription.h"
#include "engine_fixture.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DeviceProbe, ReadsTheDeviceListCaseInsensitivelyLineByLine) {
  struct Case {
    const char* devices;
    const char* answer;
  };
  const Case cases[] = {
      {"Device 0: KIND=Metal TyPe=GPU\n", "metal"},
      {"0: kind=metal type=igpu", "metal"},
      {"0: kind=cuda type=gpu\n1: kind=metal type=igpu\n", "metal"},
      {"0: kind=cuda type=gpu\n", "cuda"},
      {"0: kind=cuda type=igpu\n", "unsupported"},
      {"0: kind=metal\n1: type=gpu\n", "unsupported"},  // the two words must share a line
      {"0: kind=cpu type=cpu\n", "unsupported"},
  };
  const fs::path tool = TAVRINO_TEST_TRANSCRIBE_CLI;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devices);
    ScopedEnv env;
    env.set("TAVRINO_STANDIN_DEVICES", c.devices);
    EXPECT_EQ(macos_asr::transcription_backend(tool, tool.parent_path()), c.answer);
  }
}

TEST(DeviceProbe, AToolThatFailsHangsOrIsMissingCountsAsUnsupported) {
  const fs::path tool = TAVRINO_TEST_TRANSCRIBE_CLI;
  {
    ScopedEnv env;
    env.set("TAVRINO_STANDIN_PROBE", "fail");
    EXPECT_EQ(macos_asr::transcription_backend(tool, tool.parent_path()), "unsupported");
  }
  {
    ScopedEnv env;
    env.set("TAVRINO_STANDIN_PROBE", "hang");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(macos_asr::transcription_backend(tool, tool.parent_path(), 300ms), "unsupported");
    // The hung stand-in was killed rather than waited for (its sleep is an hour).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
  EXPECT_EQ(macos_asr::transcription_backend(tool.parent_path() / "fehlt", tool.parent_path()),
            "unsupported");
}

}  // namespace
}  // namespace tavrino::testing
