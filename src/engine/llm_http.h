#pragma once
// The plain-HTTP client for the language-model server on the loopback interface.

#include <memory>
#include <string>

#include "core/result.h"
#include "engine/llm_server.h"

namespace tavrino {

struct HttpAnswer {
  long status = 0;
  std::string body;  // bytes as received
};

class LoopbackHttp {
 public:
  // Fails with the cause only.
  static Result<LoopbackHttp> create(const LlmLimits& limits);

  // Transport failures (refused connection, time limit) answer the transport's own text.
  Result<HttpAnswer> get(const std::string& url, std::string_view bearer_key);
  Result<HttpAnswer> post_json(const std::string& url, std::string_view bearer_key,
                               const std::string& body);

 private:
  struct Handle;
  explicit LoopbackHttp(std::unique_ptr<Handle> handle);
  Result<HttpAnswer> perform(const std::string& url, std::string_view bearer_key,
                             const std::string* body);

  std::unique_ptr<Handle> handle_;

 public:
  LoopbackHttp(LoopbackHttp&&) noexcept;
  LoopbackHttp& operator=(LoopbackHttp&&) noexcept;
  ~LoopbackHttp();
};

// The status as its number, a blank and its standard reason phrase: "503 Service Unavailable".
std::string http_status_text(long status);

}  // namespace tavrino
