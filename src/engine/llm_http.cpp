/*
 * Talks plain HTTP to a server on this machine through one reusable libcurl easy handle. create
 * initialises libcurl once per process, opens the handle and stores the connect and whole-request
 * limits. get and post_json both go through perform, which sets every option again for the call,
 * sends the bearer key, collects the body and reads the status. A status outside 2xx is an answer,
 * not a failure. http_status_text formats a status for messages.
 */
#include "engine/llm_http.h"

#include <curl/curl.h>

#include <mutex>

#include "core/secret_bytes.h"

namespace tavrino {

struct LoopbackHttp::Handle {
  struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  // One handle per client, freed with curl_easy_cleanup when the client goes. Moving the client
  // moves the handle.
  std::unique_ptr<CURL, CurlDeleter> curl;
  // Milliseconds taken from LlmLimits and applied to every request; libcurl reads 0 as no limit.
  long connect_ms = 0;
  long request_ms = 0;
};

namespace {

// curl_global_init must run before any handle is made and must not run concurrently. call_once
// gives a single run per process, even when several threads create clients.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returning the full byte count tells libcurl everything was taken; any other value would abort
// the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  // When curl_slist_append fails it leaves the old list intact, so that list stays owned here and
  // is freed by the destructor.
  bool add(const std::string& header) {
    curl_slist* grown = curl_slist_append(list, header.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

}  // namespace

LoopbackHttp::LoopbackHttp(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
LoopbackHttp::LoopbackHttp(LoopbackHttp&&) noexcept = default;
LoopbackHttp& LoopbackHttp::operator=(LoopbackHttp&&) noexcept = default;
LoopbackHttp::~LoopbackHttp() = default;

Result<LoopbackHttp> LoopbackHttp::create(const LlmLimits& limits) {
  init_curl_once();
  auto handle = std::make_unique<Handle>();
  handle->curl.reset(curl_easy_init());
  if (!handle->curl) return fail("curl_easy_init failed");
  handle->connect_ms = static_cast<long>(limits.connect.count());
  handle->request_ms = static_cast<long>(limits.request.count());
  return LoopbackHttp(std::move(handle));
}

Result<HttpAnswer> LoopbackHttp::get(const std::string& url, std::string_view bearer_key) {
  return perform(url, bearer_key, nullptr);
}

Result<HttpAnswer> LoopbackHttp::post_json(const std::string& url, std::string_view bearer_key,
                                           const std::string& body) {
  return perform(url, bearer_key, &body);
}

Result<HttpAnswer> LoopbackHttp::perform(const std::string& url, std::string_view bearer_key,
                                         const std::string* body) {
  CURL* curl = handle_->curl.get();
  curl_easy_reset(curl);  // keeps the open connection
  HttpAnswer answer;
  char error_text[CURL_ERROR_SIZE] = {0};
  HeaderList headers;
  // curl_slist_append copies the header text, so the local copy holding the key can be wiped
  // straight after.
  std::string authorization = "Authorization: Bearer " + std::string(bearer_key);
  bool headers_ok = headers.add(authorization);
  wipe_string(authorization);
  if (body != nullptr) {
    // No "Expect: 100-continue" round trip for large bodies (images).
    headers_ok =
        headers_ok && headers.add("Content-Type: application/json") && headers.add("Expect:");
  }
  // A failed append fails the whole request, rather than sending it without its key or content
  // type.
  if (!headers_ok) return fail("out of memory");

  // curl_easy_reset cleared every option, so all of them are set again for each request.
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // NOSIGNAL keeps libcurl from using signals for its time limits, which matters when requests run
  // on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, handle_->connect_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, handle_->request_ms);
  // The key must never travel to a proxy named in the environment, nor anywhere but plain
  // HTTP on this machine.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // POSTFIELDS does not copy the body. It must stay alive until curl_easy_perform returns, which
    // the caller's reference ensures.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode code = curl_easy_perform(curl);
  // The header list and the error buffer are locals of this call. Their pointers are cleared so
  // the kept handle refers to neither after return.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    // The error buffer holds libcurl's detailed text when it wrote one; otherwise the generic text
    // for the code is used.
    return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
  }
  // This is reached for any status the server sent, 404 and 503 included, and the caller judges
  // the status.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

std::string http_status_text(long status) {
  struct Reason {
    long status;
    const char* phrase;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A linear search over the table. An unlisted status such as 299 gives the number alone, "299".
  for (const auto& reason : kReasons) {
    if (reason.status == status) return std::to_string(status) + " " + reason.phrase;
  }
  return std::to_string(status);
}

}  // namespace tavrino
