// Kills a process that keeps saving the workspace, keeps setting up vaults, or keeps storing
// recordings, with SIGKILL at random points. Whatever instant the kill lands on, the files left
// behind must be whole: the last saved document or the one being saved, and a vault that opens with
// its password.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/child_process.h"
#include "storage/folder_app.h"
#include "support/test_app.h"
#include "vault/encrypted_blob.h"
#include "vault/key_derivation.h"
#include "vault/vault_state.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRounds = 40;

struct KilledRun {
  std::vector<std::string> lines;
  std::string err;
};

// Waits until something is created in the watched folder; false after a minute without. The
// child flushes every file it writes, and a flush on a disk busy with other tests' work can take
// seconds.
bool wait_for_creation(int watch_fd) {
  pollfd ready{watch_fd, POLLIN, 0};
  if (::poll(&ready, 1, 60'000) != 1) return false;
  alignas(inotify_event) char events[4096];
  return ::read(watch_fd, events, sizeof events) > 0;
}

// Starts the child, lets it finish at least one call (or, with `created_in`, create its first
// file in that folder), then kills it after a random pause of up to `max_pause_us`.
KilledRun run_and_kill(const std::vector<std::string>& arguments, std::mt19937& random,
                       const fs::path& created_in = {}, int max_pause_us = 30'000) {
  UniqueFd watch;
  if (!created_in.empty()) {
    watch = UniqueFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    EXPECT_GE(::inotify_add_watch(watch.get(), created_in.c_str(), IN_CREATE), 0);
  }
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
  if (watch.valid()) {
    EXPECT_TRUE(wait_for_creation(watch.get()));
  } else {
    while (text.find('\n') == std::string::npos) {
      ssize_t n = ::read(out.get(), buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, max_pause_us)(random)));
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

// The kill lands around the moment a store creates its file: while the recording is written,
// flushed or given its name. What is left is a whole recording, or a temporary file that the
// next start removes; never a stored name that fails to decrypt.
TEST(CrashDuringStores, EveryRecordingLeftBehindDecrypts) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  TempFolder folder;
  FolderApp app(folder.path());
  Application application(app);
  ASSERT_TRUE(call_blocking(application, "setup_vault", {{"password", kCrashTestPassword}}));
  const fs::path audio = folder.path() / "audio";
  ASSERT_TRUE(create_folder(audio, 0700));
  const auto key = data_key(application.router().context().vault);
  ASSERT_TRUE(key) << key.error();
  const std::regex stored_name("[0-9]{13}-([0-9]+)\\.wav\\.vault");
  const std::regex temporary_name("\\.store-audio\\.[0-9a-f]{12}\\.tmp");

  std::mt19937 random(std::random_device{}());
  int temporaries = 0;
  std::set<std::string> answered;
  for (int round = 1; round <= kRounds; ++round) {
    const std::int64_t first = round * 1'000LL;
    KilledRun run = run_and_kill({"store", folder.path().string(), std::to_string(first)}, random,
                                 audio, 1'500);
    ASSERT_TRUE(run.err.empty()) << run.err;
    for (const auto& line : run.lines) answered.insert(line.substr(line.find(' ') + 1));
    for (const auto& entry : fs::directory_iterator(audio)) {
      const std::string name = entry.path().filename().string();
      std::smatch match;
      if (std::regex_match(name, temporary_name)) {
        ++temporaries;
        continue;
      }
      ASSERT_TRUE(std::regex_match(name, match, stored_name)) << name;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> blob{std::istreambuf_iterator<char>(in), {}};
      auto plain = decrypt(key->span(), blob);
      ASSERT_TRUE(plain) << "round " << round << ": " << name << " (" << blob.size() << " bytes)";
      EXPECT_EQ(*plain, crash_test_audio(std::stoll(match[1].str()))) << name;
    }
    ASSERT_TRUE(run_startup_hook(app));
    for (const auto& entry : fs::directory_iterator(audio)) {
      EXPECT_TRUE(std::regex_match(entry.path().filename().string(), stored_name))
          << entry.path().filename() << " outlived the start-up";
    }
  }
  // Every answered path names a recording that is there.
  for (const auto& path : answered) EXPECT_TRUE(fs::exists(path)) << path;
  std::printf("temporary files left by kills: %d of %d rounds\n", temporaries, kRounds);
}

}  // namespace
}  // namespace tavrino::testing
