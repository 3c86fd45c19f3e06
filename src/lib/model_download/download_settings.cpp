#include "lib/model_download/download_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrino {

#ifdef TAVRINO_TEST_BUILD
namespace {

template <class Duration>
void read_duration(const char* name, Duration& target) {
  if (const char* text = std::getenv(name)) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end != text && *end == '\0' && value >= 0) target = Duration(value);
  }
}

}  // namespace
#endif

DownloadSettings download_settings() {
  DownloadSettings settings;
#ifdef TAVRINO_TEST_BUILD
  if (const char* hub = std::getenv("TAVRINO_TEST_MODEL_HUB")) settings.hub = hub;
  if (const char* roots = std::getenv("TAVRINO_TEST_MODEL_HUB_CA")) {
    std::ifstream file(roots);
    std::ostringstream text;
    text << file.rdbuf();
    settings.extra_roots_pem = text.str();
  }
  read_duration("TAVRINO_TEST_DOWNLOAD_WAIT_MS", settings.retry_wait_unit);
  read_duration("TAVRINO_TEST_DOWNLOAD_DEADLINE_MS", settings.deadline);
  read_duration("TAVRINO_TEST_DOWNLOAD_STALL_S", settings.stall_limit);
#endif
  return settings;
}

}  // namespace tavrino
