// A stand-in for the language-model server, just enough of its protocol for whole engine jobs:
//   llama-server --model M --host 127.0.0.1 --port P --api-key-file K ...
// GET /health answers 200 once listening; POST /v1/chat/completions answers one canned
// completion. Both refuse a request without "Authorization: Bearer <key from K>". Environment:
//   TAVRINO_STANDIN_LLM      "fail" answers every completion with HTTP 500
//   TAVRINO_STANDIN_LLM_LOG  a file that receives each request body on one line

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t k = 0; k + 1 < args.size(); ++k) {
    if (args[k] == name) return args[k + 1];
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string host = option(args, "--host");
  const int port = std::atoi(option(args, "--port").c_str());
  std::ifstream key_file(option(args, "--api-key-file"));
  std::string key;
  std::getline(key_file, key);
  if (host != "127.0.0.1" || port <= 0 || key.empty() || option(args, "--model").empty()) {
    std::fprintf(stderr, "llama-server stand-in: bad command line\n");
    return 2;
  }

  httplib::Server server;
  const auto authorised = [key](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") == "Bearer " + key) return true;
    response.status = 401;
    response.set_content(R"({"error":{"message":"Invalid API Key"}})", "application/json");
    return false;
  };
  server.Get("/health", [&](const httplib::Request& request, httplib::Response& response) {
    if (authorised(request, response))
      response.set_content(R"({"status":"ok"})", "application/json");
  });
  server.Post("/v1/chat/completions", [&](const httplib::Request& request,
                                          httplib::Response& response) {
    if (!authorised(request, response)) return;
    if (const std::string log = env("TAVRINO_STANDIN_LLM_LOG"); !log.empty()) {
      std::ofstream(log, std::ios::app) << request.body << '\n';
    }
    if (env("TAVRINO_STANDIN_LLM") == "fail") {
      response.status = 500;
      response.set_content(R"({"error":{"message":"stand-in failure"}})", "application/json");
      return;
    }
    const nlohmann::json answer = {
        {"choices",
         {{{"index", 0},
           {"finish_reason", "stop"},
           {"message", {{"role", "assistant"}, {"content", "  Befund: ruhiges Gespräch.  "}}}}}}};
    response.set_content(answer.dump(), "application/json");
  });
  std::fprintf(stderr, "llama-server stand-in listening on %d\n", port);
  return server.listen(host, port) ? 0 : 1;
}
