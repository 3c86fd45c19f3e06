// The recovery of a cut-off session recording in a real run: its export, a child of the program,
// ends with the program however the program ends, so the next start finds the working folder
// free and brings the recording back.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_under_test.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kPassword = "korrekt-pferd-12";

// The processes whose command line holds `needle` as one argument.
std::vector<pid_t> processes_with_argument(const std::string& needle) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0')) {
      if (argument == needle) {
        found.push_back(pid_t(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

class AppRecordingStore : public ::testing::Test {
 protected:
  // The stand-in capture program exports a folder's recording slowly the first time (a long
  // session's export), at once after that.
  void SetUp() override {
    app.emplace(std::vector<std::pair<std::string, std::string>>{
        {"STAND_IN_RECOVER", "slow-first:120000"}});
    const fs::path engine = app->engine_folder();
    fs::create_directories(engine);
    fs::copy_file(STAND_IN_CAPTURON_PATH, engine / "capturon");
    app->skip_onboarding();
    app->set_up_vault(kPassword);
  }

  void unlock() {
    WebDriverSession& page = app->page();
    page.wait_for("[data-gate-screen=\"unlock\"]");
    page.type("#vault-password", kPassword);
    page.click("[data-gate-submit]");
    page.wait_for(".app-shell");
  }

  std::optional<AppUnderTest> app;
};

TEST_F(AppRecordingStore, RecoveryEndsWithTheProgramAndTheNextStartRecovers) {
  // What a session cut off by a power cut leaves.
  const fs::path folder = app->data_folder() / "capturon-runtime" / "1765000000000000001";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  std::ofstream(folder / "system.caf") << std::string(100000, 's');
  app->restart();
  unlock();
  // The stand-in notes in the folder that its slow export is under way.
  ASSERT_TRUE(wait_until([&] { return fs::exists(folder / ".stand-in-slowed"); }, 60s))
      << "no recovery started";
  ASSERT_FALSE(processes_with_argument(folder.string()).empty());

  ASSERT_EQ(::kill(app->program_pid(), SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return processes_with_argument(folder.string()).empty(); }, 5s))
      << "the export outlived the program";

  app->restart();
  unlock();
  if (!wait_until([&] { return !fs::exists(folder); }, 60s)) {
    std::string left;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      left += entry.path().filename().string() + " ";
    ADD_FAILURE() << "the recording was not recovered; the folder holds " << left
                  << "; the page says "
                  << app->page().execute(
                         "return document.body ? document.body.innerText.slice(0, 2000) : '';");
  }
  std::vector<std::string> stored;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app->data_folder() / "audio", ec))
    stored.push_back(entry.path().filename().string());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].find("Videositzung "), std::string::npos) << stored[0];
}

}  // namespace
}  // namespace tavrino::testing
