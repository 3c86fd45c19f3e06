#include "engine/process/process_runner.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_memory.h"
#include "support/test_app.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

ChildOptions child(std::vector<std::string> args) {
  ChildOptions options;
  options.argv = {RUNNER_CHILD};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return options;
}

// Every child the runner started has been reaped: the test process has no child left.
void expect_no_children() {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A process that is gone, or a zombie that its new parent has not collected yet: either way it
// no longer runs and holds no pipe.
bool process_ended(int pid) {
  const std::string line = testing::proc_text(pid, "stat");
  if (line.empty()) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

int read_pid(const fs::path& file) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::ifstream in(file);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

char pattern(std::size_t offset, int stream) {
  return static_cast<char>('a' + (offset * 7 + static_cast<std::size_t>(stream)) % 26);
}

TEST(ProcessRunner, LargeOutputOnBothStreamsArrivesComplete) {
  // Written alternately, so a runner that drained one stream before the other would stall.
  constexpr std::size_t kBytes = 6 * 1024 * 1024 + 123;
  auto run = command_output_with_timeout(child({"both", std::to_string(kBytes)}), 60s,
                                         "Audio-Konvertierung");
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->status.success());
  ASSERT_EQ(run->stdout_bytes.size(), kBytes);
  ASSERT_EQ(run->stderr_bytes.size(), kBytes);
  for (std::size_t i = 0; i < kBytes; i += 4099) {
    ASSERT_EQ(run->stdout_bytes[i], pattern(i, 1)) << i;
    ASSERT_EQ(run->stderr_bytes[i], pattern(i, 2)) << i;
  }
  expect_no_children();
}

TEST(ProcessRunner, FailureStatusIsAnAnswerNotAnError) {
  struct Case {
    int code;
  };
  for (const Case& c : {Case{0}, Case{1}, Case{42}}) {
    auto run = command_output_with_timeout(child({"exit", std::to_string(c.code)}), 30s,
                                           "Spracherkennung");
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, c.code);
    EXPECT_EQ(run->status.success(), c.code == 0);
    EXPECT_EQ(run->stdout_bytes, "out");
    EXPECT_EQ(run->stderr_bytes, "err");
  }
  expect_no_children();
}

TEST(ProcessRunner, OutputIsAnsweredByteForByte) {
  auto run = command_output_with_timeout(child({"raw"}), 30s, "Spracherkennung");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_bytes, std::string("\xff\xfe\0\xc3\x28"
                                           "A",
                                           6));
}

TEST(ProcessRunner, MissingProgramIsAStartFailure) {
  testing::TempFolder folder;
  ChildOptions options;
  options.argv = {(folder.path() / "afconvert").string(), "-f", "WAVE"};
  auto run = command_output_with_timeout(options, 30s, "Audio-Konvertierung");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(),
            "Audio-Konvertierung konnte nicht gestartet werden: No such file or directory");
  expect_no_children();
}

// A grandchild that keeps the pipes open must not outlive the limit, whether the child itself
// still runs or has already ended.
TEST(ProcessRunner, TimeLimitEndsChildAndGrandchildHoldingThePipes) {
  for (const char* mode : {"hold", "orphan"}) {
    SCOPED_TRACE(mode);
    testing::TempFolder folder;
    const fs::path pid_file = folder.path() / "grandchild.pid";
    const auto began = std::chrono::steady_clock::now();
    auto run =
        command_output_with_timeout(child({mode, pid_file.string(), "60"}), 1s, "Spracherkennung");
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(),
              "Spracherkennung hat das Zeitlimit von 0 Minuten überschritten und wurde beendet.");
    // Far below the grandchild's 60 seconds: the limit held.
    EXPECT_LT(took, 30s);
    const int grandchild = read_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    for (int attempt = 0; attempt < 100 && !process_ended(grandchild); ++attempt) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(process_ended(grandchild));
    expect_no_children();
  }
}

}  // namespace
}  // namespace tavrino
