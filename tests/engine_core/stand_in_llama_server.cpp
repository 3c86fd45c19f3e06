// A stand-in for llama-server that speaks the protocol the engine relies on and checks the way it
// is started. It refuses any command line other than the engine's exact one (printing the
// reason on standard error and ending with status 2), reads the access key from the
// --api-key-file (which must be 0600 in a 0700 folder), and refuses requests without
// "Authorization: Bearer <key>".
//
// Environment:
//   TAVRINO_LLAMA_STANDIN_RECORD     file that receives one JSON line per event (start, health,
//                                    chat); "<file>.lock" detects two instances alive at once
//   TAVRINO_LLAMA_STANDIN_MODE       ready (default), late, exit-loading, exit-loading-silent,
//                                    never-ready, 503-empty, 500-body, blank-length, blank-stop,
//                                    invalid-json, slow
//   TAVRINO_LLAMA_STANDIN_DELAY_MS   how late (before listening, and again answering 503 to
//                                    "/health") or how slow (per chat answer); default 600
//   TAVRINO_LLAMA_STANDIN_ANSWER     the completion text; default "  Antwort des Modells  "
//   TAVRINO_LLAMA_STANDIN_LOG_LINES  lines written to standard error at start; default 3

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

long env_number(const char* name, long fallback) {
  const std::string text = env(name);
  return text.empty() ? fallback : std::atol(text.c_str());
}

// CLOCK_MONOTONIC is shared by all processes of the machine, so the test can order events of
// several instances against each other.
std::int64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

void record(json event) {
  const std::string path = env("TAVRINO_LLAMA_STANDIN_RECORD");
  if (path.empty()) return;
  event["pid"] = ::getpid();
  event["at_us"] = monotonic_us();
  const std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Holds an exclusive lock on "<record>.lock" for the life of the process; the kernel releases it
// when the process ends. Failing to get it means another instance is still alive.
bool another_instance_alive() {
  const std::string path = env("TAVRINO_LLAMA_STANDIN_RECORD");
  if (path.empty()) return false;
  const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

// Empty when the command line is the engine's, else the first difference.
std::string check_arguments(const std::vector<std::string>& args, std::string& model,
                            std::string& key_file, int& port) {
  const std::vector<std::string> fixed = {"--gpu-layers",
                                          "-1",
                                          "--parallel",
                                          "1",
                                          "--ctx-size",
                                          "16384",
                                          "--batch-size",
                                          "64",
                                          "--image-min-tokens",
                                          "1024",
                                          "--image-max-tokens",
                                          "1024",
                                          "--mtmd-batch-max-tokens",
                                          "256",
                                          "--chat-template-kwargs",
                                          R"({"enable_thinking":false})"};
  if (args.size() != 8 + fixed.size() && args.size() != 8 + fixed.size() + 3) {
    return "argument count " + std::to_string(args.size());
  }
  if (args[0] != "--model" || args[2] != "--host" || args[3] != "127.0.0.1" ||
      args[4] != "--port" || args[6] != "--api-key-file") {
    return "unexpected leading arguments";
  }
  model = args[1];
  port = std::atoi(args[5].c_str());
  key_file = args[7];
  if (port <= 0 || port > 65535 || std::to_string(port) != args[5]) return "bad port " + args[5];
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (args[8 + i] != fixed[i]) return "unexpected argument " + args[8 + i];
  }
  if (args.size() > 8 + fixed.size()) {
    const std::size_t at = 8 + fixed.size();
    if (args[at] != "--mmproj" || args[at + 2] != "--mmproj-offload") return "bad projector";
    if (!fs::is_regular_file(args[at + 1])) return "projector missing";
  }
  if (!fs::is_regular_file(model)) return "model missing";
  return {};
}

unsigned permissions_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string read_key(const std::string& key_file) {
  std::ifstream file(key_file);
  std::string key;
  std::getline(file, key);
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = env("TAVRINO_LLAMA_STANDIN_MODE", "ready");
  const long delay_ms = env_number("TAVRINO_LLAMA_STANDIN_DELAY_MS", 600);
  const auto started = std::chrono::steady_clock::now();

  std::string model, key_file;
  int port = 0;
  const std::string problem = check_arguments(args, model, key_file, port);
  const std::string key = problem.empty() ? read_key(key_file) : std::string();
  const fs::path log_folder = fs::path(key_file).parent_path();
  const bool overlap = another_instance_alive();
  std::error_code ec;
  record({{"event", "start"},
          {"args", args},
          {"cwd", fs::current_path(ec).string()},
          {"problem", problem},
          {"key_length", key.size()},
          {"key_file_mode", permissions_of(key_file)},
          {"key_folder_mode", permissions_of(log_folder)},
          {"log_mode", key.size() >= 16 ? permissions_of(log_folder / ("llama-server-" +
                                                                       key.substr(0, 16) + ".log"))
                                        : 0u},
          {"overlap", overlap}});
  if (!problem.empty()) {
    std::fprintf(stderr, "stand-in: bad arguments: %s\n", problem.c_str());
    return 2;
  }
  if (key.size() != 64) {
    std::fprintf(stderr, "stand-in: no usable key in %s\n", key_file.c_str());
    return 2;
  }

  if (mode != "exit-loading-silent") {
    const long lines = env_number("TAVRINO_LLAMA_STANDIN_LOG_LINES", 3);
    for (long i = 1; i <= lines; ++i) std::fprintf(stderr, "load line %ld\n", i);
    std::fflush(stderr);
  }
  if (mode == "exit-loading" || mode == "exit-loading-silent") return 1;
  if (mode == "late") std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));

  httplib::Server server;
  const auto authorised = [&key](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") == "Bearer " + key) return true;
    response.status = 401;
    response.set_content(R"({"error":{"code":401,"message":"Invalid API Key"}})",
                         "application/json");
    return false;
  };
  server.Get("/health", [&](const httplib::Request& request, httplib::Response& response) {
    const bool auth = authorised(request, response);
    record({{"event", "health"}, {"authorised", auth}});
    if (!auth) return;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const bool loading = mode == "never-ready" ||
                         (mode == "late" && elapsed < std::chrono::milliseconds(2 * delay_ms));
    if (loading) {
      response.status = 503;
      response.set_content(R"({"error":{"code":503,"message":"Loading model"}})",
                           "application/json");
      return;
    }
    response.set_content(R"({"status":"ok"})", "application/json");
  });
  server.Post(
      "/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        const bool auth = authorised(request, response);
        json body = json::parse(request.body, nullptr, false);
        record({{"event", "chat"},
                {"authorised", auth},
                {"content_type", request.get_header_value("Content-Type")},
                {"body", body}});
        if (!auth) return;
        if (mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        std::string content = env("TAVRINO_LLAMA_STANDIN_ANSWER", "  Antwort des Modells  ");
        std::string finish = "stop";
        if (mode == "503-empty") {
          response.status = 503;
          return;
        }
        if (mode == "500-body") {
          response.status = 500;
          response.set_content("  model failed \xff \n", "text/plain");
          return;
        }
        if (mode == "invalid-json") {
          response.set_content("{\"choices\": [", "application/json");
          return;
        }
        if (mode == "blank-length" || mode == "blank-stop") {
          content = " \n\t ";
          finish = mode == "blank-length" ? "length" : "stop";
        }
        const json answer = {{"choices",
                              {{{"index", 0},
                                {"finish_reason", finish},
                                {"message", {{"role", "assistant"}, {"content", content}}}}}}};
        response.set_content(answer.dump(), "application/json");
      });
  if (!server.listen("127.0.0.1", port)) {
    std::fprintf(stderr, "stand-in: cannot listen on %d\n", port);
    return 1;
  }
  return 0;
}
