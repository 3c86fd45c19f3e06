#include "models/stand_in_hub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "core/child_process.h"

namespace tavrino::testing {
namespace {

// An unreadable file gives an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Lowers header names so that Range and User-Agent match in any case.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class TlsReply : public HubReply {
 public:
  explicit TlsReply(SSL* ssl) : ssl_(ssl) {}
  // Keeps writing until every byte is sent; the first failed write returns false, so callers can
  // stop sending.
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  SSL* ssl_;
};

}  // namespace

// Writes the status line, an optional Content-Length, the extra headers and Connection: close.
// Passing no length leaves Content-Length out, which the chunked fault relies on.
bool HubReply::head(int status, std::string_view reason, std::optional<std::uint64_t> length,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "Connection: close\r\n\r\n";
  return write(text);
}

bool HubReply::answer(int status, std::string_view reason, std::string_view body,
                      const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body is written only if the head went out.
  return head(status, reason, body.size(), headers) && write(body);
}

StandInHub::StandInHub() {
  // A client that hangs up mid-answer must not end the test program.
  ignore_sigpipe();
  auto key = folder_.path() / "key.pem";
  auto cert = folder_.path() / "cert.pem";
  ChildOptions options;
  // Makes a P-256 key with no passphrase and a certificate whose subjectAltName is the IP address
  // the hub listens on.
  options.argv = {"/usr/bin/openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "ec",
                  "-pkeyopt",
                  "ec_paramgen_curve:prime256v1",
                  "-nodes",
                  "-keyout",
                  key.string(),
                  "-out",
                  cert.string(),
                  "-days",
                  "2",
                  "-subj",
                  "/CN=127.0.0.1",
                  "-addext",
                  "subjectAltName=IP:127.0.0.1"};
  auto child = ChildProcess::start(options);
  // Throws if the tool cannot be started or exits with a failure.
  if (!child || !child->wait().success())
    throw std::runtime_error("openssl could not make a certificate");
  certificate_pem_ = read_text(cert);

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_file(context, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS context failed");
  }
  context_ = context;

  // The address keeps port 0, so bind takes a free port chosen by the kernel, and getsockname
  // reads it back.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("listening socket failed");
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, once the context and the listener are ready.
  thread_ = std::thread([this] { serve(); });
}

StandInHub::~StandInHub() {
  // serve checks stopping_ at least every 50 ms, and the join has to come before the listener is
  // closed and the context freed, since the thread uses both.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string StandInHub::address() const { return "https://127.0.0.1:" + std::to_string(port_); }

void StandInHub::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HubRequest> StandInHub::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void StandInHub::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // A timeout or a poll error goes back to check stopping_.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Handled on this thread, so a slow handler, such as the trickle fault, delays every later
    // connection.
    handle(client);
    ::close(client);
  }
}

void StandInHub::handle(int client) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, client);
  std::string received;
  if (SSL_accept(ssl) == 1) {
    char buffer[4096];
    // Reads only up to the blank line ending the head; any request body is ignored. A failed
    // handshake leaves received empty, so nothing is recorded or answered.
    while (received.find("\r\n\r\n") == std::string::npos) {
      int got = SSL_read(ssl, buffer, sizeof(buffer));
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (received.find("\r\n\r\n") != std::string::npos) {
    HubRequest request;
    std::istringstream lines(received);
    std::string line, method;
    std::getline(lines, line);
    // The request line "GET /path HTTP/1.1" yields the method and the target.
    std::istringstream(line) >> method >> request.target;
    // getline keeps the trailing "\r", so the head ends at the line that holds only "\r".
    while (std::getline(lines, line) && line != "\r") {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      // Only Range and User-Agent are kept; a repeated header overwrites the earlier value.
      if (name == "range") request.range = value;
      if (name == "user-agent") request.user_agent = value;
    }
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Every parsed request is recorded before it is answered, including those answered 404.
      requests_.push_back(request);
      // The handler is copied under the lock and called outside it, so set_handler and requests()
      // are not blocked while an answer is being written.
      handler = handler_;
    }
    TlsReply reply(ssl);
    if (handler) {
      handler(request, reply);
    } else {
      // With no handler set, every request gets an empty 404.
      reply.answer(404, "Not Found", "");
    }
  }
  // A cut-short body must look like a dropped connection, so no orderly TLS close here.
  SSL_free(ssl);
}

}  // namespace tavrino::testing
