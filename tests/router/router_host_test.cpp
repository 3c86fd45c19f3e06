// Drives the headless command host as a page test would: one JSON line per call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "support/process_memory.h"
#include "support/test_app.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;

// One finished host run: its answer lines parsed as JSON, its standard error text and its exit
// status.
struct HostRun {
  std::vector<nlohmann::json> lines;
  std::string err;
  ExitStatus status;
};

// Reads until read returns zero or less, so it only returns once the writer has closed its end.
std::string read_all(UniqueFd fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// The input is written whole before any output is read, then stdout is read to its end, then
// stderr, then the exit is awaited.
HostRun run_host(const std::string& input, const fs::path& home) {
  ChildOptions options = testing::host_options(ROUTER_HOST_PATH, home);
  options.err = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  EXPECT_TRUE(child) << child.error();
  UniqueFd in = child->take_stdin();
  EXPECT_TRUE(
      write_all_fd(in.get(), {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}));
  // Closing standard input ends the host's input. Without it the host would wait for more lines
  // and the read of stdout below would never end.
  in.reset();
  HostRun run;
  std::string out = read_all(child->take_stdout());
  run.err = read_all(child->take_stderr());
  run.status = child->wait();
  // Each line feed ends one answer line. nlohmann::json::parse throws on a line that is not JSON,
  // which fails the test.
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    run.lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return run;
}

// Async commands answer from their own tasks, so answers can arrive out of input order. Tests
// therefore look them up by id, and a missing id gives nullptr.
const nlohmann::json* answer_for(const HostRun& run, int id) {
  for (const auto& line : run.lines) {
    if (line.contains("id") && line["id"] == id) return &line;
  }
  return nullptr;
}

// The miscased name is refused by the permission check before routing. A call without an args key
// still gets an answer.
TEST(RouterHost, AnswersEveryCallThenEndsWithItsInput) {
  testing::TempFolder home;
  std::string input = R"({"id": 1, "cmd": "app_status", "args": {}})"
                      "\n"
                      R"({"id": 2, "cmd": "App_status", "args": {}})"
                      "\n"
                      R"({"id": 3, "cmd": "stop_capturon", "args": {}})"
                      "\n"
                      R"({"id": 4, "cmd": "read_capturon", "args": {"id": "1", "offset": "5"}})"
                      "\n"
                      "\n"
                      R"({"id": 5, "cmd": "app_status"})"
                      "\n";
  HostRun run = run_host(input, home.path());
  EXPECT_TRUE(run.status.success()) << run.err;
  // Six input lines but five answers: the empty line gets none.
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(*answer_for(run, 1), nlohmann::json({{"id", 1}, {"ok", "local"}}));
  EXPECT_EQ((*answer_for(run, 2))["error"], "Command App_status not allowed by ACL");
  EXPECT_EQ((*answer_for(run, 3))["error"],
            "invalid args `id` for command `stop_capturon`: command stop_capturon missing required "
            "key id");
  EXPECT_EQ((*answer_for(run, 4))["error"],
            "invalid args `offset` for command `read_capturon`: invalid type: string \"5\", "
            "expected u64");
  EXPECT_EQ((*answer_for(run, 5))["ok"], "local");
}

// The five lines fail in different ways: a bad token, two values in a row, a double comma in an
// extra key, an unclosed object and an invalid escape. Even where the id is readable before the
// fault, the answer carries a null id and one common text. The host then goes on to answer id 9.
TEST(RouterHost, AnswersMalformedLinesWithAJsonErrorLine) {
  testing::TempFolder home;
  const char* lines[] = {
      R"({"id": @@@, "cmd": "app_status", "args": {}})",
      R"({"id": 1 2, "cmd": "app_status", "args": {}})",
      R"({"id": 3, "cmd": "app_status", "args": {}, "x": [1,,2]})",
      R"({"id": 4, "cmd": "app_status", "args": {})",
      R"({"id": "a\q", "cmd": "app_status"})",
  };
  std::string input;
  for (const char* line : lines) input += std::string(line) + "\n";
  input += R"({"id": 9, "cmd": "app_status", "args": {}})"
           "\n";
  HostRun run = run_host(input, home.path());  // every line must parse as JSON
  EXPECT_TRUE(run.status.success()) << run.err;
  // One error line per malformed line, plus the answer to id 9 as the last line.
  ASSERT_EQ(run.lines.size(), std::size(lines) + 1);
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    EXPECT_EQ(run.lines[i], nlohmann::json({{"id", nullptr},
                                            {"error",
                                             "invalid args for command `request`: malformed JSON "
                                             "object"}}))
        << lines[i];
  }
  EXPECT_EQ(run.lines.back(), nlohmann::json({{"id", 9}, {"ok", "local"}}));
}

// Both folders start as 0755 and must be owner_all (0700) after one ordinary run, so tightening
// happens at start, not at first use.
TEST(RouterHost, TightensAnExistingDataFolderAtStart) {
  testing::TempFolder home;
  const fs::path data = home.path() / "data" / "de.tavrino.lokal";
  fs::create_directories(data / "audio");
  for (const fs::path& folder : {data, data / "audio"})
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  HostRun run = run_host(R"({"id": 1, "cmd": "app_status", "args": {}})"
                         "\n",
                         home.path());
  EXPECT_TRUE(run.status.success()) << run.err;
  for (const fs::path& folder : {data, data / "audio"})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

// A symlink named audio-runtime makes the startup hook fail. The host then exits with failure,
// writes no answer line, and prints the wrapped setup text with a line feed on stderr.
TEST(RouterHost, StopsLikeTheProgramWhenTheStartupCleanupFails) {
  testing::TempFolder home;
  fs::create_directories(home.path() / "data" / "de.tavrino.lokal");
  fs::create_directory_symlink(home.path(),
                               home.path() / "data" / "de.tavrino.lokal" / "audio-runtime");
  HostRun run = run_host(R"({"id": 1, "cmd": "app_status", "args": {}})"
                         "\n",
                         home.path());
  EXPECT_FALSE(run.status.success());
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(run.err,
            "Failed to setup app: error encountered during setup hook: Temporärer Audioordner ist "
            "ein Symlink.\n");
}

// A host kept running between calls, to look into it while it waits for the next line.
class LiveHost {
 public:
  // Standard input stays open, so the host stays alive between calls, and its pid lets the test
  // scan its memory while it waits.
  explicit LiveHost(const fs::path& home) {
    auto started = ChildProcess::start(testing::host_options(ROUTER_HOST_PATH, home));
    EXPECT_TRUE(started) << started.error();
    child_.emplace(std::move(started.value()));
    in_ = child_->take_stdin();
    out_ = child_->take_stdout();
  }
  // Sends one call and waits for its answer line.
  nlohmann::json call(const std::string& command, const nlohmann::json& args) {
    // Ids count up from 1 for each host.
    const int id = ++last_id_;
    const std::string line =
        nlohmann::json({{"id", id}, {"cmd", command}, {"args", args}}).dump() + "\n";
    EXPECT_TRUE(
        write_all_fd(in_.get(), {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}));
    // Lines are taken from pending_ until one carries this call's id. Other lines are dropped,
    // such as events, which have no id, so value("id", 0) gives 0 and never matches.
    for (;;) {
      const std::size_t feed = pending_.find('\n');
      if (feed != std::string::npos) {
        auto answer = nlohmann::json::parse(pending_.substr(0, feed));
        pending_.erase(0, feed + 1);
        if (answer.value("id", 0) == id) return answer;
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      // At the end of output, or on a read error, the result is a null JSON value, and the
      // caller's checks on it fail.
      if (n <= 0) return nullptr;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Sends one line as it is and waits for the next answer line.
  nlohmann::json send_line(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_TRUE(
        write_all_fd(in_.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    return next_line();
  }
  pid_t pid() const { return child_->pid(); }

 private:
  // Shares pending_ with call, so bytes read past one line stay buffered for the next read.
  nlohmann::json next_line() {
    for (;;) {
      const std::size_t feed = pending_.find('\n');
      if (feed != std::string::npos) {
        auto answer = nlohmann::json::parse(pending_.substr(0, feed));
        pending_.erase(0, feed + 1);
        return answer;
      }
      char buf[4096];
      const ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n <= 0) return nullptr;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Optional because the process exists only once start has succeeded.
  std::optional<ChildProcess> child_;
  UniqueFd in_, out_;
  std::string pending_;
  int last_id_ = 0;
};

// Passwords and recovery keys, right or wrong, leave no copy in the back end once a call is
// answered: not in the line read, the arguments, the decoded values, or the answer written.
TEST(RouterHost, KeepsNoSecretInMemoryAfterTheVaultCalls) {
  testing::TempFolder home;
  LiveHost host(home.path());
  const std::string password = "Pferd-Batterie-Heftklammer-7319";
  const std::string wrong_password = "Falsches-Kennwort-fuer-den-Tresor-5521";
  std::string wrong_recovery;
  // 64 hex characters that are not the key setup_vault returned, so this unlock must fail.
  for (int i = 0; i < 8; ++i) wrong_recovery += "9c4e0b7d";
  auto setup = host.call("setup_vault", {{"password", password}});
  ASSERT_TRUE(setup.contains("ok")) << setup.dump();
  // The recovery key arrives as setup's ok value and is one of the secrets checked below.
  const std::string recovery = setup["ok"].get<std::string>();
  struct Step {
    const char* command;
    nlohmann::json args;
    bool succeeds;
  };
  // A lock precedes each pair of unlocks, so every unlock runs against a locked vault. The wrong
  // secret must fail and the right one must succeed.
  const Step steps[] = {
      {"lock_vault", nlohmann::json::object(), true},
      {"unlock_vault", {{"password", wrong_password}}, false},
      {"unlock_vault", {{"password", password}}, true},
      {"lock_vault", nlohmann::json::object(), true},
      {"unlock_with_recovery", {{"recovery", wrong_recovery}}, false},
      {"unlock_with_recovery", {{"recovery", recovery}}, true},
      {"lock_vault", nlohmann::json::object(), true},
  };
  for (const auto& step : steps) {
    auto answer = host.call(step.command, step.args);
    EXPECT_EQ(answer.contains("ok"), step.succeeds) << step.command << ": " << answer.dump();
  }
  // The host's memory is scanned by pid, so the copies this test process holds do not count.
  for (const std::string& secret : {password, wrong_password, recovery, wrong_recovery}) {
    EXPECT_EQ(testing::occurrences_in_memory(host.pid(), secret), 0) << secret;
  }
}

// A line that fails to parse is let go like any other: wiped, whatever it held.
TEST(RouterHost, KeepsNoSecretOfALineThatFailsToParse) {
  testing::TempFolder home;
  LiveHost host(home.path());
  const std::string password = "Zitrone-Fahrrad-Leuchtturm-4482";
  // The @ comes after the password, so the parser has read the secret before it fails.
  auto answer = host.send_line(R"({"id": 1, "cmd": "unlock_vault", "args": {"password": ")" +
                               password + R"("}, "x": @})");
  EXPECT_EQ(answer["error"], "invalid args for command `request`: malformed JSON object");
  // The host still answers a later call normally after the malformed line.
  EXPECT_EQ(host.call("app_status", nlohmann::json::object())["ok"], "local");
  EXPECT_EQ(testing::occurrences_in_memory(host.pid(), password), 0);
}

}  // namespace
}  // namespace tavrino
