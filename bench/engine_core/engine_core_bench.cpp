// Two costs of the engine core, each against a reference measured in the same run:
//  1. One chat completion against the stand-in server (spawn, readiness wait, request, stop),
//     against the stand-in's own time from spawn to its first healthy answer, probed as fast as
//     possible.
//  2. The process runner collecting 100 MB of child output, against the same output piped
//     through `cat` into /dev/null; a second reference reads the output into one growing buffer
//     on this thread, which shows how much of the difference is the cost of holding it in memory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "engine/llm_http.h"
#include "engine/llm_server.h"
#include "engine/llm_server_slot.h"
#include "engine/process/process_runner.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each chat-completion measurement and each start-to-ready reference runs this many times, and
// both results are reported as medians over these rounds.
constexpr int kRounds = 10;
// Each side of the throughput benchmark moves 100 MiB, so at 0.5 s a result prints as 200 MiB/s.
constexpr std::size_t kRunnerBytes = 100u * 1024 * 1024;

class BenchApp : public tavrino::AppHandle {
 public:
  explicit BenchApp(fs::path root) : root_(std::move(root)) {}
  // Creates the data folder on every call, so callers get an existing directory inside the
  // temporary root.
  tavrino::Result<fs::path> app_data_folder() const override {
    fs::create_directories(root_ / "data");
    return root_ / "data";
  }
  tavrino::Result<fs::path> downloads_folder() const override { return root_ / "Downloads"; }
  fs::path resource_folder() const override { return root_ / "resources"; }
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  fs::path root_;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value and sorts the copy. With an even count it returns the upper middle
// element; for 10 rounds that is index 5, the sixth smallest. An empty vector must not be passed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The stand-in started by hand with the engine's arguments, its /health probed every
// millisecond: the floor any readiness wait could reach.
double stand_in_start_to_ready(const fs::path& root, const fs::path& model) {
  const fs::path key_folder = root / "keys";
  fs::create_directories(key_folder);
  // The folder is limited to owner access, as is the key file written below with mode 0600.
  fs::permissions(key_folder, fs::perms::owner_all);
  const std::string key(64, 'a');
  const fs::path key_file = key_folder / "key";
  {
    const int fd = ::open(key_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
      std::abort();
    }
    ::close(fd);
  }
  auto http = tavrino::LoopbackHttp::create({1000ms, 5000ms, 0ms});
  if (!http) std::abort();
  // Any free port will do; the stand-in is the only listener started here.
  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  tavrino::ChildOptions options;
  tavrino::ServerStart server;
  server.executable = TAVRINO_BENCH_STAND_IN;
  server.model_path = model;
  options.argv = tavrino::server_arguments(server, key_file, static_cast<std::uint16_t>(port),
                                           std::nullopt);
  const auto start = Clock::now();
  auto child = tavrino::ChildProcess::start(options);
  if (!child) std::abort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  // A refused or failed probe simply retries after 1 ms. Readiness counts only on a 200 answer,
  // and after 10 s without one the benchmark aborts.
  for (;;) {
    auto probe = http->get(url, key);
    if (probe && probe->status == 200) break;
    if (ms_since(start) > 10'000) std::abort();
    std::this_thread::sleep_for(1ms);
  }
  const double took = ms_since(start);
  // The whole process group is killed and reaped before returning, because the next round starts a
  // new server on the same port.
  child->kill_group();
  child->wait();
  return took;
}

void bench_chat_completion(const fs::path& root) {
  BenchApp app(root);
  const fs::path engine = app.engine_folder();
  fs::create_directories(engine);
  // The name `llama-server` inside the engine folder points at the benchmark's server binary.
  fs::create_symlink(TAVRINO_BENCH_STAND_IN, engine / "llama-server");
  const fs::path model = root / "model.gguf";
  std::ofstream(model) << "GGUF";

  std::vector<double> ready, completion;
  for (int round = 0; round < kRounds; ++round) {
    // The reference is measured inside the same round as the completion, so both see the same
    // machine conditions.
    ready.push_back(stand_in_start_to_ready(root, model));
    const auto start = Clock::now();
    auto answer = tavrino::run_windows_llm(app, model, "System", "Nutzer", {}, 0.2f);
    if (!answer) {
      std::fprintf(stderr, "chat completion failed: %s\n", answer.error().c_str());
      std::exit(1);
    }
    completion.push_back(ms_since(start));
  }
  const double ready_ms = median(ready);
  const double completion_ms = median(completion);
  std::printf("stand-in start-to-ready (reference): %.1f ms (median of %d)\n", ready_ms, kRounds);
  std::printf("chat completion (spawn, readiness, request, stop): %.1f ms (median of %d)\n",
              completion_ms, kRounds);
  std::printf("ratio chat completion / start-to-ready: %.2f\n", completion_ms / ready_ms);
}

// Measures wall time in seconds, including process start and wait inside `work`.
double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void bench_runner_throughput() {
  const std::string head = "head -c " + std::to_string(kRunnerBytes) + " /dev/zero";
  // The large starting value is replaced by the first round, since each side keeps its fastest of
  // three rounds.
  double reference = 1e9, in_memory = 1e9, runner = 1e9;
  for (int round = 0; round < 3; ++round) {
    reference = std::min(reference, seconds_of([&] {
                           tavrino::ChildOptions options;
                           // The output goes from the shell pipe into `cat` and never reaches this
                           // process, which makes this the floor for moving the bytes.
                           options.argv = {"/bin/sh", "-c", head + " | cat > /dev/null"};
                           auto child = tavrino::ChildProcess::start(options);
                           if (!child || !child->wait().success()) std::abort();
                         }));
    in_memory = std::min(in_memory, seconds_of([&] {
                           tavrino::ChildOptions options;
                           options.argv = {"/bin/sh", "-c", head};
                           options.out = tavrino::Stdio::kPipe;
                           auto child = tavrino::ChildProcess::start(options);
                           if (!child) std::abort();
                           tavrino::UniqueFd out = child->take_stdout();
                           std::string buffer;
                           char chunk[65536];
                           // The loop ends on end of file (0) or on an error (-1). A short total
                           // is caught by the size check below.
                           for (ssize_t n; (n = ::read(out.get(), chunk, sizeof chunk)) > 0;) {
                             buffer.append(chunk, static_cast<std::size_t>(n));
                           }
                           if (!child->wait().success() || buffer.size() != kRunnerBytes)
                             std::abort();
                         }));
    runner = std::min(runner, seconds_of([&] {
                        tavrino::ChildOptions options;
                        options.argv = {"/bin/sh", "-c", head};
                        auto run = tavrino::command_output_with_timeout(options, 300s, "Bench");
                        // The runner must return every byte on stdout, and anything else aborts.
                        // The 300 s limit only bounds a stuck run.
                        if (!run || run->stdout_bytes.size() != kRunnerBytes) std::abort();
                      }));
  }
  const double mib = kRunnerBytes / (1024.0 * 1024.0);
  std::printf("cat into /dev/null (reference): %.0f MiB/s (%.3f s for %.0f MiB, best of 3)\n",
              mib / reference, reference, mib);
  std::printf("read into one growing buffer (second reference): %.0f MiB/s (%.3f s, best of 3)\n",
              mib / in_memory, in_memory);
  std::printf("process runner collecting the output: %.0f MiB/s (%.3f s, best of 3)\n",
              mib / runner, runner);
  // A ratio above 1 means the runner is slower than the `cat` pipeline; comparing with the next
  // ratio shows how much of that comes from holding the bytes in memory.
  std::printf("ratio runner time / cat reference time: %.2f\n", runner / reference);
  std::printf("ratio runner time / in-memory reference time: %.2f\n", runner / in_memory);
}

}  // namespace

int main() {
  tavrino::ignore_sigpipe();
  // Checked first, so nothing is created when the server binary is missing.
  if (!fs::is_regular_file(TAVRINO_BENCH_STAND_IN)) {
    std::fprintf(stderr, "stand-in server not built: %s\n", TAVRINO_BENCH_STAND_IN);
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "tavrino-bench-XXXXXX").string();
  // `mkdtemp` rewrites the trailing XXXXXX in place inside the string's buffer, and `root` is
  // built from the changed string.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  bench_chat_completion(root);
  bench_runner_throughput();
  std::error_code ignored;
  // Removal errors are ignored. An earlier abort or exit leaves the folder behind.
  fs::remove_all(root, ignored);
  return 0;
}
