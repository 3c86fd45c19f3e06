/*
 * Tests how the hardware profile follows from the memory and processor readings, the profile's
 * JSON field order, reading the running machine, counting online memory blocks in a sysfs-like
 * temp folder, and forcing either backend through the router with an environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "lib/application.h"
#include "support/test_app.h"
#include "system/hardware_profile.h"

namespace tavrino {
namespace {

// One row: the raw readings in, the expected whole GiB and backend out; nullopt means that
// reading's source could not be read.
struct ProfileCase {
  const char* what;
  std::optional<std::string> memory;
  std::optional<std::string> processor;
  std::uint64_t gib;
  const char* backend;
};

TEST(HardwareProfile, MemoryAndProcessorReadingsDecideTheBackend) {
  // 17179869184 is 16 GiB. 16642998272 is exactly 15.5 GiB and rounds up to 16, which gives metal;
  // one byte less gives 15 and unsupported. The processor flag must be exactly 1 once blanks are
  // trimmed. One leading plus is accepted. The largest 64-bit value divided by 2^30 rounds up to
  // 17179869184, while any value that does not fit in 64 bits parses as 0.
  const ProfileCase cases[] = {
      {"16 GiB with line feed", "17179869184\n", "1\n", 16, "metal"},
      {"8 GiB", "8589934592", "1", 8, "unsupported"},
      {"15.5 GiB rounds up", "16642998272", "1", 16, "metal"},
      {"just under 15.5 GiB", "16642998271", "1", 15, "unsupported"},
      {"processor flag 0", "34359738368", "0", 32, "unsupported"},
      {"processor unknown (empty)", "34359738368", "", 32, "unsupported"},
      {"processor source failed", "34359738368", std::nullopt, 32, "unsupported"},
      {"processor flag with blanks", "34359738368", " 1 \n", 32, "metal"},
      {"processor flag 11", "34359738368", "11", 32, "unsupported"},
      {"leading plus", "+17179869184", "1", 16, "metal"},
      {"plus alone", "+", "1", 0, "unsupported"},
      {"two plus signs", "++17179869184", "1", 0, "unsupported"},
      {"negative", "-17179869184", "1", 0, "unsupported"},
      {"with unit", "17179869184 B", "1", 0, "unsupported"},
      {"empty", "", "1", 0, "unsupported"},
      {"memory source failed", std::nullopt, "1", 0, "unsupported"},
      {"largest 64-bit value", "18446744073709551615", "1", 17179869184ULL, "metal"},
      {"past 64 bits", "18446744073709551616", "1", 0, "unsupported"},
  };
  for (const auto& c : cases) {
    auto profile = hardware_profile_from({c.memory, c.processor});
    EXPECT_EQ(profile.total_memory_gb, c.gib) << c.what;
    EXPECT_EQ(profile.preferred_backend, c.backend) << c.what;
    // Platform and the empty GPU list do not depend on the readings.
    EXPECT_EQ(profile.platform, "linux");
    EXPECT_TRUE(profile.gpus.empty());
  }
}

TEST(HardwareProfile, JsonKeepsTheFieldOrder) {
  // 34359738368 bytes are 32 GiB, and flag 1 yields metal.
  auto profile = hardware_profile_from({"34359738368", "1"});
  EXPECT_EQ(
      to_json(profile).dump(),
      R"({"platform":"linux","total_memory_gb":32,"gpus":[],"preferred_backend":"metal","is_development_backend":false,"rocm_candidate":false})");
  // A missing driver version is written as null, not left out.
  GpuInfo gpu{"n", "v", 4, std::nullopt};
  EXPECT_EQ(to_json(gpu).dump(), R"({"name":"n","vendor":"v","vram_gb":4,"driver_version":null})");
}

TEST(HardwareProfile, ThisMachineIsReadFromTheKernel) {
  // Depends on the host's kernel: both readings must exist, memory must parse above zero, and the
  // flag must be 0 or 1.
  auto readings = read_machine();
  ASSERT_TRUE(readings.memory_bytes);
  EXPECT_GT(parse_memory_bytes(*readings.memory_bytes).value_or(0), 0u);
  ASSERT_TRUE(readings.processor_flag);
  EXPECT_TRUE(*readings.processor_flag == "1" || *readings.processor_flag == "0");
}

TEST(HardwareProfile, MemoryBlocksCountOnlyWhenOnline) {
  testing::TempFolder sys;
  auto put = [&](const std::string& relative, const std::string& text) {
    std::filesystem::create_directories((sys.path() / relative).parent_path());
    std::ofstream(sys.path() / relative) << text;
  };
  // Without block_size_bytes there is no total, whatever blocks exist.
  EXPECT_EQ(memory_from_blocks(sys.path()), std::nullopt);  // no block size
  // The block size is read as hex: 8000000 means 0x8000000, which is 128 MiB.
  put("block_size_bytes", "8000000\n");
  EXPECT_EQ(memory_from_blocks(sys.path()), std::nullopt);  // no blocks
  // Only memoryN folders whose online file holds 1 count; memory200 is offline, memory201 has no
  // online file, memory_failure has no number, and auto_online_blocks is a plain file.
  for (int i = 0; i < 124; ++i) put("memory" + std::to_string(i) + "/online", "1\n");
  put("memory200/online", "0\n");
  put("memory201/state", "offline\n");
  put("memory_failure/online", "1\n");  // not a block
  put("auto_online_blocks", "online\n");
  // 124 blocks times 134217728 bytes is 16642998272, the exact 15.5 GiB edge that still rounds to
  // 16.
  EXPECT_EQ(memory_from_blocks(sys.path()), 124ULL * 0x8000000ULL);
  // 124 blocks of 128 MiB are 15.5 GiB: a 16 GiB machine's usable total is often below that.
  EXPECT_EQ(hardware_profile_from({std::to_string(*memory_from_blocks(sys.path())), "1"})
                .preferred_backend,
            "metal");
  // An unreadable block size gives no total, even though 124 online blocks exist.
  put("block_size_bytes", "zz\n");
  EXPECT_EQ(memory_from_blocks(sys.path()), std::nullopt);
}

// The engine's and the page's refusals must be testable on any machine.
TEST(HardwareProfile, TestBuildsCanForceEitherAnswerThroughTheRouter) {
  testing::TestApp app;
  Application application(app);
  for (const char* forced : {"unsupported", "metal"}) {
    ::setenv("TAVRINO_TEST_HARDWARE", forced, 1);
    std::optional<CommandAnswer> answer;
    // The answer is checked right after route returns, so this command has to call back before
    // returning.
    application.router().route("hardware_profile", "{}",
                               [&](CommandAnswer a) { answer = std::move(a); });
    ASSERT_TRUE(answer && *answer);
    auto profile = nlohmann::json::parse(answer->value());
    EXPECT_EQ(profile["preferred_backend"], forced);
    EXPECT_EQ(profile["platform"], "linux");
  }
  ::unsetenv("TAVRINO_TEST_HARDWARE");
}

}  // namespace
}  // namespace tavrino
