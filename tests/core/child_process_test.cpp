#include "core/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process_memory.h"
#include "support/test_app.h"

namespace tavrino {
namespace {
using namespace std::chrono_literals;

std::string read_all(UniqueFd fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ChildProcess, PipesOutputAndReportsExitCode) {
  ChildOptions options;
  options.argv = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"};
  options.out = Stdio::kPipe;
  options.err = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()), "out\n");
  EXPECT_EQ(read_all(child->take_stderr()), "err\n");
  ExitStatus status = child->wait();
  EXPECT_EQ(status.code, 3);
  EXPECT_FALSE(status.success());
  EXPECT_EQ(status.describe(), "exit status: 3");
}

TEST(ChildProcess, RunsInTheWorkingFolderWithTheExtraEnvironment) {
  testing::TempFolder dir;
  ChildOptions options;
  options.argv = {"/bin/sh", "-c", "pwd; echo $TAVRINO_PROBE"};
  options.working_folder = dir.path();
  options.environment = {{"TAVRINO_PROBE", "42"}};
  options.out = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->take_stdout()), dir.path().string() + "\n42\n");
  EXPECT_TRUE(child->wait().success());
}

TEST(ChildProcess, MissingProgramFailsToStart) {
  ChildOptions options;
  options.argv = {"/nonexistent/program"};
  auto child = ChildProcess::start(options);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(ChildProcess, InheritsNoDescriptorOfOurs) {
  // A pipe of ours that leaked into the child would keep a reader of it from ever seeing EOF.
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  UniqueFd high(::fcntl(pipe->second.get(), F_DUPFD_CLOEXEC, 100));
  ASSERT_GE(high.get(), 100);
  ChildOptions options;
  options.argv = {"/bin/sh", "-c",
                  "if [ -e /proc/self/fd/" + std::to_string(high.get()) +
                      " ]; then echo leaked; else echo clean; fi"};
  options.out = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(child->take_stdout()), "clean\n");
  child->wait();
}

TEST(ChildProcess, KillGroupEndsGrandchildrenHoldingThePipe) {
  ChildOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30; wait"};
  options.out = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  ASSERT_TRUE(child);
  UniqueFd out = child->take_stdout();
  EXPECT_FALSE(child->try_wait());
  EXPECT_FALSE(child->wait_for(50ms));
  auto started = std::chrono::steady_clock::now();
  child->kill_group();
  EXPECT_EQ(child->wait().signal, SIGKILL);
  // EOF only arrives once every holder of the write end (the grandchild too) has ended.
  EXPECT_EQ(read_all(std::move(out)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ChildProcess, ReapedChildIsNeverSignalledAgain) {
  ChildOptions options;
  options.argv = {"/bin/true"};
  auto child = ChildProcess::start(options);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->wait().success());
  child->kill_group();  // must not reach a process that reused the id
  EXPECT_TRUE(child->reaped());
  EXPECT_TRUE(child->try_wait()->success());
}

TEST(ChildProcess, DestructorStopsAndReapsARunningChild) {
  pid_t pid;
  {
    ChildOptions options;
    options.argv = {"/bin/sleep", "30"};
    auto child = ChildProcess::start(options);
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped: not even a zombie remains
}

// Whether the process exists and has not ended (an ended one may wait for a reaper as a zombie).
bool running(pid_t pid) {
  const std::string text = testing::proc_text(pid, "stat");
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Helpers that read decrypted audio end with the program, however it ends; a child started
// without the link (the capture program, which ends on its own protocol) is left alone.
TEST(ChildProcess, ALinkedChildEndsWhenItsParentIsKilled) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "unlinked");
    ChildOptions options;
    options.argv = {LINKED_CHILD_PARENT_PATH, linked ? "linked" : "unlinked"};
    options.out = Stdio::kPipe;
    auto parent = ChildProcess::start(options);
    ASSERT_TRUE(parent) << parent.error();
    UniqueFd out = parent->take_stdout();
    std::string line;
    char c;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    ASSERT_FALSE(line.empty());
    const pid_t sleeper = static_cast<pid_t>(std::stol(line));
    // Alive although the thread that started it has ended.
    EXPECT_TRUE(running(sleeper));
    ::kill(parent->pid(), SIGKILL);
    parent->wait();
    // The kernel signals a linked child as its parent dies; the bound only stops a broken run.
    bool gone = false;
    for (int i = 0, tries = linked ? 500 : 25; i < tries && !gone; ++i) {
      gone = !running(sleeper);
      if (!gone) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(gone, linked);
    if (!gone) ::kill(sleeper, SIGKILL);
  }
}

}  // namespace
}  // namespace tavrino
