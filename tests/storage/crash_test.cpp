// Kills a process that keeps saving the workspace, or keeps setting up vaults, with SIGKILL at
// random points. Whatever instant the kill lands on, the files left behind must be whole: the
// last saved document or the one being saved, and a vault that opens with its password.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "core/child_process.h"
#include "storage/folder_app.h"
#include "support/test_app.h"
#include "vault/key_derivation.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRounds = 40;

struct KilledRun {
  std::vector<std::string> lines;
  std::string err;
};

// Starts the child, lets it finish at least one call, then kills it after a random pause.
KilledRun run_and_kill(const std::vector<std::string>& arguments, std::mt19937& random) {
  ChildOptions options;
  options.argv = {CRASH_CHILD_PATH};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.out = Stdio::kPipe;
  options.err = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  EXPECT_TRUE(child) << child.error();
  if (!child) return {};
  UniqueFd out = child->take_stdout();
  UniqueFd err = child->take_stderr();
  std::string text;
  char buf[4096];
  while (text.find('\n') == std::string::npos) {
    ssize_t n = ::read(out.get(), buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30'000)(random)));
  child->kill_group();
  child->wait();
  for (ssize_t n; (n = ::read(out.get(), buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  KilledRun run;
  for (ssize_t n; (n = ::read(err.get(), buf, sizeof buf)) > 0;)
    run.err.append(buf, static_cast<std::size_t>(n));
  std::istringstream lines(text);
  // A line cut off by the kill has no line feed and does not count as finished.
  for (std::string line; std::getline(lines, line);) {
    if (!lines.eof()) run.lines.push_back(line);
  }
  return run;
}

TEST(CrashDuringSaves, EveryLoadFindsAWholeDocument) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  TempFolder folder;
  FolderApp app(folder.path());
  Application application(app);
  ASSERT_TRUE(call_blocking(application, "setup_vault", {{"password", kCrashTestPassword}}));
  ASSERT_TRUE(
      call_blocking(application, "save_workspace", {{"workspace", crash_test_document(0)}}));

  std::mt19937 random(std::random_device{}());
  std::int64_t floor = 0;  // the last save known to have finished
  for (int round = 1; round <= kRounds; ++round) {
    const std::int64_t first = round * 1'000'000LL;
    KilledRun run =
        run_and_kill({"workspace", folder.path().string(), std::to_string(first)}, random);
    ASSERT_FALSE(run.lines.empty()) << run.err;
    const std::int64_t last_done = std::stoll(run.lines.back());

    auto loaded = call_blocking(application, "load_workspace", json::object());
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    const json document = json::parse(*loaded);
    ASSERT_TRUE(document.is_object() && document.contains("n")) << document.dump().substr(0, 200);
    const std::int64_t n = document["n"].get<std::int64_t>();
    EXPECT_EQ(document, crash_test_document(n)) << "round " << round;
    // The last finished save, or the one under way when the kill came; never an older one.
    EXPECT_TRUE(n == last_done || n == last_done + 1)
        << "round " << round << ": " << n << " after " << last_done;
    EXPECT_GT(n, floor);
    floor = n;
  }
  ASSERT_TRUE(call_blocking(application, "lock_vault", json::object()));
  EXPECT_TRUE(call_blocking(application, "unlock_vault", {{"password", kCrashTestPassword}}));
}

TEST(CrashDuringSetup, AVaultLeftBehindAlwaysOpens) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  std::mt19937 random(std::random_device{}());
  int vaults = 0, interrupted = 0;
  for (int round = 0; round < kRounds / 2; ++round) {
    TempFolder parent;
    KilledRun run = run_and_kill({"setup", parent.path().string()}, random);
    ASSERT_FALSE(run.lines.empty()) << run.err;
    std::map<std::string, std::string> recovery_keys;
    for (const auto& line : run.lines)
      recovery_keys[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);

    for (const auto& entry : fs::directory_iterator(parent.path())) {
      const std::string index = entry.path().filename().string();
      FolderApp app(entry.path());
      Application application(app);
      auto status = call_blocking(application, "vault_status", json::object());
      ASSERT_TRUE(status) << status.error();
      if (*status == "false") {
        // Cut off before the vault was in place: whatever the kill left does not block a setup.
        ++interrupted;
        EXPECT_EQ(recovery_keys.count(index), 0u);
        EXPECT_TRUE(call_blocking(application, "setup_vault", {{"password", kCrashTestPassword}}));
        continue;
      }
      ++vaults;
      auto unlocked =
          call_blocking(application, "unlock_vault", {{"password", kCrashTestPassword}});
      EXPECT_TRUE(unlocked) << "vault " << index << ": " << unlocked.error();
      if (recovery_keys.count(index)) {
        EXPECT_TRUE(call_blocking(application, "unlock_with_recovery",
                                  {{"recovery", recovery_keys[index]}}));
      }
    }
  }
  EXPECT_GT(vaults, 0);
  std::printf("vaults checked: %d, interrupted setups: %d\n", vaults, interrupted);
}

}  // namespace
}  // namespace tavrino::testing
