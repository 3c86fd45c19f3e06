/*
 * Builds the download settings from the struct's defaults. Only a test build reads overrides from
 * the environment, and a hub address is taken only when loopback_hub_address accepts it.
 */
#include "lib/model_download/download_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tavrino {

#ifdef TAVRINO_TEST_BUILD
namespace {

template <class Duration>
void read_duration(const char* name, Duration& target) {
  if (const char* text = std::getenv(name)) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // Only a whole non-negative decimal is taken, in the duration's own unit: 250 for the wait
    // gives 250 milliseconds, while 250ms, an empty value or -1 leave the default.
    if (end != text && *end == '\0' && value >= 0) target = Duration(value);
  }
}

}  // namespace
#endif

bool loopback_hub_address(std::string_view address) {
  for (std::string_view host : {"https://127.0.0.1:", "https://localhost:", "https://[::1]:"}) {
    if (!address.starts_with(host)) continue;
    std::string_view port = address.substr(host.size());
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

DownloadSettings download_settings() {
  DownloadSettings settings;
#ifdef TAVRINO_TEST_BUILD
  // Even a test build sends downloads nowhere but the real hub or a stand-in on this machine,
  // and trusts the extra root only for that stand-in.
  const char* hub = std::getenv("TAVRINO_TEST_MODEL_HUB");
  if (hub && loopback_hub_address(hub)) {
    settings.hub = hub;
    if (const char* roots = std::getenv("TAVRINO_TEST_MODEL_HUB_CA")) {
      std::ifstream file(roots);
      std::ostringstream text;
      text << file.rdbuf();
      settings.extra_roots_pem = text.str();
    }
  }
  read_duration("TAVRINO_TEST_DOWNLOAD_WAIT_MS", settings.retry_wait_unit);
  read_duration("TAVRINO_TEST_DOWNLOAD_DEADLINE_MS", settings.deadline);
  read_duration("TAVRINO_TEST_DOWNLOAD_STALL_S", settings.stall_limit);
#endif
  return settings;
}

}  // namespace tavrino
