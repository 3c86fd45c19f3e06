// How a start ends when the shell cannot be built or the start-up hook fails.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_under_test.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace tavrino::testing
