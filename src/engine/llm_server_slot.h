#pragma once
// The one running language-model server and the locks around it; used by the chat completion.
//
// Lock order: the request lock first, then the server lock. The server lock is held only for
// short sections that never wait on the server (inspect or replace the record, start the
// process, read the port); ending a server happens after its record left the slot.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "core/secret_bytes.h"
#include "engine/llm_http.h"

namespace tavrino {

inline constexpr const char* kServerUnavailableText =
    "Lokaler Dokumentationsserver ist nicht verfügbar.";

// Holds the process-wide request lock for its lifetime; waiters are served in arrival order.
class LlmRequestTurn {
 public:
  LlmRequestTurn();
  ~LlmRequestTurn();
  LlmRequestTurn(const LlmRequestTurn&) = delete;
  LlmRequestTurn& operator=(const LlmRequestTurn&) = delete;
};

struct ServerStart {
  std::filesystem::path executable;
  std::filesystem::path working_folder;
  std::filesystem::path model_path;
  bool vision = false;
  std::optional<std::filesystem::path> projector;  // used only with vision, when it is a file
};

// The server's command line: the model, loopback only, the key from a file (never on the
// command line, where every local user could read it) and the fixed engine settings.
std::vector<std::string> server_arguments(const ServerStart& start,
                                          const std::filesystem::path& key_path,
                                          std::uint16_t port,
                                          const std::optional<std::filesystem::path>& projector);

// Reuses the recorded server when it runs with the same model and vision flag, else ends it
// and starts a new one. Answers whether a new server was started (it then needs the readiness
// wait), or the start's error text.
Result<bool> reuse_or_start_server(const AppHandle& app, const ServerStart& start);

// Polls "/health" until the server answers 2xx. On the time limit or when the server is gone,
// the server is stopped and the text carries the last lines of its log.
Status wait_until_ready(LoopbackHttp& http, std::chrono::milliseconds limit);

struct ServerAccess {
  SecretString key;
  std::uint16_t port = 0;
};
// The running server's key and port; fails with the no-port text (the server stays).
Result<ServerAccess> server_access();

}  // namespace tavrino
