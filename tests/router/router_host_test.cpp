// Drives the headless command host as a page test would: one JSON line per call.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "support/test_app.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;

struct HostRun {
  std::vector<nlohmann::json> lines;
  std::string err;
  ExitStatus status;
};

std::string read_all(UniqueFd fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

HostRun run_host(const std::string& input, const fs::path& home) {
  ChildOptions options;
  options.argv = {ROUTER_HOST_PATH};
  options.in = Stdio::kPipe;
  options.out = Stdio::kPipe;
  options.err = Stdio::kPipe;
  options.environment = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
                         {"TAVRINO_RESOURCE_DIR", (home / "resources").string()}};
  auto child = ChildProcess::start(options);
  EXPECT_TRUE(child) << child.error();
  UniqueFd in = child->take_stdin();
  EXPECT_TRUE(write_all_fd(in.get(), {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}));
  in.reset();
  HostRun run;
  std::string out = read_all(child->take_stdout());
  run.err = read_all(child->take_stderr());
  run.status = child->wait();
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    run.lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return run;
}

const nlohmann::json* answer_for(const HostRun& run, int id) {
  for (const auto& line : run.lines) {
    if (line.contains("id") && line["id"] == id) return &line;
  }
  return nullptr;
}

TEST(RouterHost, AnswersEveryCallThenEndsWithItsInput) {
  testing::TempFolder home;
  std::string input =
      R"({"id": 1, "cmd": "app_status", "args": {}})" "\n"
      R"({"id": 2, "cmd": "App_status", "args": {}})" "\n"
      R"({"id": 3, "cmd": "stop_capturon", "args": {}})" "\n"
      R"({"id": 4, "cmd": "read_capturon", "args": {"id": "1", "offset": "5"}})" "\n"
      "\n"
      R"({"id": 5, "cmd": "app_status"})" "\n";
  HostRun run = run_host(input, home.path());
  EXPECT_TRUE(run.status.success()) << run.err;
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(*answer_for(run, 1), nlohmann::json({{"id", 1}, {"ok", "local"}}));
  EXPECT_EQ((*answer_for(run, 2))["error"], "Command App_status not allowed by ACL");
  EXPECT_EQ((*answer_for(run, 3))["error"],
            "invalid args `id` for command `stop_capturon`: command stop_capturon missing required key id");
  EXPECT_EQ((*answer_for(run, 4))["error"],
            "invalid args `offset` for command `read_capturon`: invalid type: string \"5\", expected u64");
  EXPECT_EQ((*answer_for(run, 5))["ok"], "local");
}

TEST(RouterHost, StopsLikeTheProgramWhenTheStartupCleanupFails) {
  testing::TempFolder home;
  fs::create_directories(home.path() / "data" / "de.tavrino.lokal");
  fs::create_directory_symlink(home.path(), home.path() / "data" / "de.tavrino.lokal" / "audio-runtime");
  HostRun run = run_host(R"({"id": 1, "cmd": "app_status", "args": {}})" "\n", home.path());
  EXPECT_FALSE(run.status.success());
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(run.err,
            "Failed to setup app: error encountered during setup hook: Temporärer Audioordner ist ein Symlink.\n");
}

}  // namespace
}  // namespace tavrino
