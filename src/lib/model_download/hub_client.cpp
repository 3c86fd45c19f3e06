#include "lib/model_download/hub_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <mutex>

#include "core/decimal.h"
#include "lib/model_download/root_certificates.h"

namespace tavrino {
namespace {

constexpr const char* kUserAgent = "Tavrino Desktop/0.1";
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kMaxRedirects = 10;
// Larger blocks than curl's 16 KiB default cut the per-block work (control lookup, clock,
// write) on fast connections; pause and stop still take effect within one block.
constexpr long kReceiveBlock = 256 * 1024;

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::uint64_t> parse_length(const std::string& text) {
  if (text.size() > 20) return std::nullopt;
  return parse_decimal_u64(text);
}

// One transfer's view of the response heads as curl reports them line by line. Heads of
// redirects that curl follows are skipped; the first other complete head is the response.
struct Transfer {
  const std::function<bool(const ResponseHead&)>* on_head = nullptr;
  const std::function<bool(std::span<const std::uint8_t>)>* on_block = nullptr;
  std::string url;
  long status = 0;
  std::string reason;
  std::multimap<std::string, std::string> headers;
  bool head_delivered = false;
  bool stopped = false;

  bool finish_head() {
    if (status >= 100 && status < 200) return true;  // interim answer, the real one follows
    if (status >= 300 && status < 400 && headers.count("location") > 0) return true;  // followed
    head_delivered = true;
    ResponseHead head;
    head.status = status;
    head.status_text =
        std::to_string(status) + (reason.empty() ? "" : " " + reason) + " for " + url;
    if (auto range = headers.find("content-range"); range != headers.end())
      head.content_range = range->second;
    auto encoding = headers.find("transfer-encoding");
    bool chunked =
        encoding != headers.end() && lower(encoding->second).find("chunked") != std::string::npos;
    if (auto length = headers.find("content-length"); length != headers.end() && !chunked) {
      head.content_length = parse_length(length->second);
    }
    if (!(*on_head)(head)) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool header_line(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return finish_head();
    if (line.starts_with("HTTP/")) {
      headers.clear();
      reason.clear();
      status = 0;
      auto space = line.find(' ');
      if (space != std::string::npos) {
        status = std::strtol(line.c_str() + space + 1, nullptr, 10);
        auto second = line.find(' ', space + 1);
        if (second != std::string::npos) reason = trim(line.substr(second + 1));
      }
      return true;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) return true;
    // Header values are kept byte for byte (only surrounding blanks go), so callers can refuse
    // values with control or non-ASCII bytes.
    headers.emplace(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->stopped) return 0;
  return transfer->header_line(std::string(data, size * count)) ? size * count : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer->stopped || !transfer->head_delivered) return 0;
  if (length == 0) return 0;
  if (!(*transfer->on_block)({reinterpret_cast<const std::uint8_t*>(data), length})) {
    transfer->stopped = true;
    return 0;
  }
  return length;
}

}  // namespace

struct HubClient::Impl {
  std::string roots;  // curl keeps a copy of the blob, but holding ours is cheap and explicit
  long stall_seconds = 60;
};

HubClient::HubClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HubClient::HubClient(HubClient&&) noexcept = default;
HubClient& HubClient::operator=(HubClient&&) noexcept = default;
HubClient::~HubClient() = default;

Result<HubClient> HubClient::create(const DownloadSettings& settings) {
  global_init_once();
  auto impl = std::make_unique<Impl>();
  if (!std::unique_ptr<CURL, EasyFree>(curl_easy_init()))
    return fail("curl_easy_init fehlgeschlagen");
  impl->roots.assign(kRootCertificatesPem, kRootCertificatesPemSize);
  if (!settings.extra_roots_pem.empty()) impl->roots += "\n" + settings.extra_roots_pem;
  impl->stall_seconds = static_cast<long>(settings.stall_limit.count());
  return HubClient(std::move(impl));
}

StreamOutcome HubClient::get(const std::string& url, std::optional<std::uint64_t> range_offset,
                             const std::function<bool(const ResponseHead&)>& on_head,
                             const std::function<bool(std::span<const std::uint8_t>)>& on_block) {
  // A fresh handle per request: curl 7.88 refused CURLOPT_BUFFERSIZE on a reset handle whose
  // last transfer had ended at a redirect it would not follow. The handle also never outlives
  // the error buffer on this stack frame.
  std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
  CURL* easy = handle.get();
  if (!easy) return {StreamEnd::kNotSent, "curl_easy_init fehlgeschlagen"};
  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_block = &on_block;
  transfer.url = url;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_blob roots{impl_->roots.data(), impl_->roots.size(), CURL_BLOB_COPY};
  std::unique_ptr<curl_slist, SlistFree> request_headers;
  if (range_offset) {
    std::string range = "Range: bytes=" + std::to_string(*range_offset) + "-";
    request_headers.reset(curl_slist_append(nullptr, range.c_str()));
  }
  // The first option curl refuses names the cause.
  std::string refused;
  auto set = [&](CURLoption option, const char* name, auto value) {
    if (!refused.empty()) return;
    CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) refused = std::string(name) + ": " + curl_easy_strerror(code);
  };
  set(CURLOPT_URL, "URL", url.c_str());
  set(CURLOPT_USERAGENT, "USERAGENT", kUserAgent);
  set(CURLOPT_CONNECTTIMEOUT, "CONNECTTIMEOUT", kConnectTimeoutSeconds);
  set(CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR", "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", "https");
  set(CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 1L);
  set(CURLOPT_MAXREDIRS, "MAXREDIRS", kMaxRedirects);
  // Only the compiled-in roots (and a test root in test builds) are trusted.
  set(CURLOPT_CAINFO, "CAINFO", static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, "CAPATH", static_cast<const char*>(nullptr));
  set(CURLOPT_CAINFO_BLOB, "CAINFO_BLOB", &roots);
  set(CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER", 1L);
  set(CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST", 2L);
  // A connection that stays open without delivering data would otherwise wait forever.
  set(CURLOPT_LOW_SPEED_LIMIT, "LOW_SPEED_LIMIT", 1L);
  set(CURLOPT_LOW_SPEED_TIME, "LOW_SPEED_TIME", impl_->stall_seconds);
  set(CURLOPT_BUFFERSIZE, "BUFFERSIZE", kReceiveBlock);
  set(CURLOPT_NOSIGNAL, "NOSIGNAL", 1L);
  set(CURLOPT_ERRORBUFFER, "ERRORBUFFER", error_text);
  set(CURLOPT_HEADERFUNCTION, "HEADERFUNCTION", on_header);
  set(CURLOPT_HEADERDATA, "HEADERDATA", static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", on_body);
  set(CURLOPT_WRITEDATA, "WRITEDATA", static_cast<void*>(&transfer));
  set(CURLOPT_HTTPHEADER, "HTTPHEADER", request_headers.get());
  if (!refused.empty())
    return {StreamEnd::kNotSent, "HTTP-Client-Optionen konnten nicht gesetzt werden: " + refused};

  CURLcode code = curl_easy_perform(easy);
  if (transfer.stopped) return {StreamEnd::kStopped, {}};
  if (code == CURLE_OK && transfer.head_delivered) return {StreamEnd::kComplete, {}};
  std::string cause = curl_easy_strerror(code);
  if (error_text[0] != '\0') cause += " (" + std::string(error_text) + ")";
  if (code == CURLE_OK) cause = "Antwort ohne Kopfzeilen";
  return {transfer.head_delivered ? StreamEnd::kBroken : StreamEnd::kNotSent, cause};
}

}  // namespace tavrino
