// How a start ends when the shell cannot be built or the start-up hook fails.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_under_test.h"
#include "app/x11_windows.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(AppStartup, FailingHookEndsTheStartWithItsText) {
  VirtualDisplay display;
  ProgramFolders folders(display);
  TempFolder elsewhere;
  fs::create_directories(folders.data_folder());
  fs::permissions(folders.data_folder(), fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(elsewhere.path(), folders.data_folder() / "audio-runtime");

  PlainRun run = run_program_until_exit(folders.environment());
  EXPECT_FALSE(run.status.success()) << run.status.describe();
  EXPECT_NE(run.error_output.find("Failed to setup app: error encountered during setup hook: "
                                  "Temporärer Audioordner ist ein Symlink.\n"),
            std::string::npos)
      << run.error_output;
  EXPECT_TRUE(fs::is_symlink(folders.data_folder() / "audio-runtime"));
}

TEST(AppStartup, NoDisplayEndsTheStartAsAFailedRun) {
  VirtualDisplay display;
  ProgramFolders folders(display);
  auto environment = folders.environment();
  for (auto& [name, value] : environment) {
    if (name == "DISPLAY") value = ":65000";  // no server there
  }
  PlainRun run = run_program_until_exit(environment);
  EXPECT_FALSE(run.status.success()) << run.status.describe();
  EXPECT_EQ(run.error_output.rfind("error while running tavrino", 0), 0u) << run.error_output;
}

TEST(AppStartup, TheWebViewCacheIsPrivateLikeTheData) {
  // What the web view caches of the page is the page's: no other user may read it, whether
  // the folder is new or an earlier run left it open.
  struct Case {
    const char* what;
    bool left_open;  // 0755 with a 0644 file in it, as an earlier version left it
  };
  for (const Case& c : {Case{"new", false}, Case{"left open", true}}) {
    SCOPED_TRACE(c.what);
    VirtualDisplay display;
    ProgramFolders folders(display);
    const fs::path cache = folders.cache_folder();
    if (c.left_open) {
      fs::create_directories(cache / "WebKitCache");
      std::ofstream(cache / "WebKitCache" / "Record") << "x";
      fs::permissions(cache, fs::perms(0755), fs::perm_options::replace);
      fs::permissions(cache / "WebKitCache", fs::perms(0755), fs::perm_options::replace);
    }
    RunningProgram run(program_path(), folders.environment());
    ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal").has_value())
        << run.error_output();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the page loaded, its cache written
    EXPECT_EQ(mode_of(cache), 0700u);
    if (c.left_open) {
      EXPECT_EQ(mode_of(cache / "WebKitCache"), 0700u);
    }
  }
}

}  // namespace
}  // namespace tavrino::testing
