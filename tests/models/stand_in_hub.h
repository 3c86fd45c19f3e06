#pragma once
// A stand-in model hub for tests: an HTTPS server on 127.0.0.1 with a throwaway self-signed
// certificate, made with the openssl tool when the hub starts. It speaks raw HTTP/1.1, one
// request per connection, so a test can answer anything a real server or a broken network
// might: any status and headers, a body cut short, wrong bytes, a slow trickle, a redirect.
// Every request's path and Range header are logged.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_app.h"

namespace tavrino::testing {

struct HubRequest {
  std::string target;  // path and query as sent
  std::optional<std::string> range;
  std::string user_agent;
};

// The answer to one request, written straight to the connection.
class HubReply {
 public:
  virtual ~HubReply() = default;
  // Writes raw bytes; false once the client has gone.
  virtual bool write(std::string_view bytes) = 0;
  // Status line and headers; Content-Length only when given.
  bool head(int status, std::string_view reason, std::optional<std::uint64_t> length,
            const std::vector<std::pair<std::string, std::string>>& headers = {});
  // A complete answer with a body.
  bool answer(int status, std::string_view reason, std::string_view body,
              const std::vector<std::pair<std::string, std::string>>& headers = {});
};

class StandInHub {
 public:
  using Handler = std::function<void(const HubRequest&, HubReply&)>;

  StandInHub();
  ~StandInHub();
  StandInHub(const StandInHub&) = delete;
  StandInHub& operator=(const StandInHub&) = delete;

  // "https://127.0.0.1:<port>"
  std::string address() const;
  // The certificate to trust, in PEM form.
  const std::string& certificate_pem() const { return certificate_pem_; }
  void set_handler(Handler handler);
  std::vector<HubRequest> requests() const;

 private:
  void serve();
  void handle(int client);

  TempFolder folder_;
  std::string certificate_pem_;
  void* context_ = nullptr;  // SSL_CTX, kept out of the header
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<HubRequest> requests_;
  std::thread thread_;
};

}  // namespace tavrino::testing
