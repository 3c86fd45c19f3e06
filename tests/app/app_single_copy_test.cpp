// One running copy per data folder: a second start, with or without a session bus, must not
// run the start-up clean-up under a copy that records or holds decrypted audio.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/app_under_test.h"
#include "app/session_bus.h"
#include "app/x11_windows.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A decrypted copy left by an earlier run, put there before the first copy starts: it is gone
// once that copy's start-up clean-up has run. The window can be on screen before that, and what
// a test puts into the folder earlier would be cleaned up as left over.
struct StartUpCleanUp {
  explicit StartUpCleanUp(const fs::path& data)
      : left(data / "audio-runtime" / "1764999999999-vorher.wav") {
    fs::create_directories(left.parent_path());
    fs::permissions(data, fs::perms::owner_all);
    fs::permissions(left.parent_path(), fs::perms::owner_all);
    std::ofstream(left) << "vorher";
  }
  // Whether the clean-up has run within `limit`.
  bool wait(std::chrono::seconds limit = 60s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fs::exists(left)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  fs::path left;
};

// What a running copy has in its data folder while it records and transcribes: a capture
// working folder and a decrypted copy, both of which the start-up clean-up would remove.
struct LiveFiles {
  explicit LiveFiles(const fs::path& data) : data(data) {
    fs::create_directories(capture);
    std::ofstream(capture / "system.caf") << "aufnahme";
    fs::create_directories(decrypted.parent_path());
    std::ofstream(decrypted) << "entschluesselt";
    lock_time = fs::last_write_time(data / "tavrino.lock");
  }
  void expect_untouched() const {
    EXPECT_EQ(read(capture / "system.caf"), "aufnahme");
    EXPECT_EQ(read(decrypted), "entschluesselt");
    EXPECT_EQ(fs::last_write_time(data / "tavrino.lock"), lock_time);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path data;
  fs::path capture = data / "capturon-runtime" / "1765000000000-aufnahme";
  fs::path decrypted = data / "audio-runtime" / "1765000000000-sitzung.wav";
  fs::file_time_type lock_time;
};

TEST(SingleCopy, SecondCopyOnTheSameDataFolderEndsWithoutTouchingIt) {
  struct Case {
    const char* name;
    fs::path second;
  };
  const Case cases[] = {{"program", program_path()}, {"router host", router_host_path()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDisplay display;
    ProgramFolders folders(display);  // no session bus: only the data folder's lock guards
    const StartUpCleanUp clean_up(folders.data_folder());
    RunningProgram first(program_path(), folders.environment());
    ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal")) << first.error_output();
    ASSERT_TRUE(clean_up.wait()) << first.error_output();
    LiveFiles live(folders.data_folder());

    RunningProgram second(c.second, folders.environment());
    auto status = second.wait_for_end(60s);
    live.expect_untouched();
    ASSERT_TRUE(status.has_value()) << "the second copy keeps running";
    EXPECT_FALSE(status->success()) << status->describe();
    EXPECT_NE(second.error_output().find("Tavrino Lokal läuft bereits mit dem Datenordner " +
                                         folders.data_folder().string()),
              std::string::npos)
        << second.error_output();
    EXPECT_FALSE(first.wait_for_end(0ms).has_value()) << "the first copy ended";
  }
}

TEST(SingleCopy, SecondStartInTheSameSessionHandsOverToTheRunningCopy) {
  PrivateSessionBus bus;
  VirtualDisplay display;
  ProgramFolders folders(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  const StartUpCleanUp clean_up(folders.data_folder());
  RunningProgram first(program_path(), folders.environment());
  ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal")) << first.error_output();
  ASSERT_TRUE(clean_up.wait()) << first.error_output();
  LiveFiles live(folders.data_folder());

  RunningProgram second(program_path(), folders.environment());
  auto status = second.wait_for_end(60s);
  live.expect_untouched();
  ASSERT_TRUE(status.has_value()) << "the second start keeps running";
  EXPECT_TRUE(status->success()) << status->describe() << ": " << second.error_output();
  EXPECT_EQ(second.error_output().find("läuft bereits"), std::string::npos)
      << "the session should have handed the start over before the lock was tried";
  EXPECT_FALSE(first.wait_for_end(0ms).has_value()) << "the first copy ended";
}

TEST(SingleCopy, ASecondStartThatHandsOverMakesNoFolderOfItsOwn) {
  PrivateSessionBus bus;
  VirtualDisplay display;
  ProgramFolders folders(display, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  RunningProgram first(program_path(), folders.environment());
  ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal")) << first.error_output();
  // The same session, but data of its own: nothing of it may appear before the hand-over.
  TempFolder elsewhere;
  auto environment = folders.environment();
  for (auto& [name, value] : environment) {
    if (name == "XDG_DATA_HOME") value = (elsewhere.path() / "data").string();
  }
  RunningProgram second(program_path(), environment);
  auto status = second.wait_for_end(60s);
  ASSERT_TRUE(status.has_value()) << "the second start keeps running";
  EXPECT_TRUE(status->success()) << status->describe() << ": " << second.error_output();
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "data"))
      << "the second start made a data folder before it handed over";
}

TEST(SingleCopy, NextStartAfterTheFirstCopyClosedRunsNormally) {
  VirtualDisplay display;
  ProgramFolders folders(display);
  {
    RunningProgram first(program_path(), folders.environment());
    ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal")) << first.error_output();
    ASSERT_TRUE(close_top_level_window(display.name(), "Tavrino Lokal"));
    auto ended = first.wait_for_end(30s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->success()) << ended->describe();
  }
  // What an interrupted run left behind is cleaned up by the next one.
  fs::create_directories(folders.data_folder() / "audio-runtime");
  std::ofstream(folders.data_folder() / "audio-runtime" / "1765000000000-rest.wav") << "x";
  RunningProgram next(program_path(), folders.environment());
  ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal")) << next.error_output();
  EXPECT_FALSE(fs::exists(folders.data_folder() / "audio-runtime" / "1765000000000-rest.wav"));
}

}  // namespace
}  // namespace tavrino::testing
