#pragma once
// Where models come from and the time rules of a download. Fixed in a release build; test
// builds read replacements from the environment so tests can point the download at a stand-in
// hub on loopback (with its own certificate) and keep retry waits and the deadline short.
// Nothing here can be changed from the page.

#include <chrono>
#include <string>
#include <string_view>

namespace tavrino {

struct DownloadSettings {
  std::string hub = "https://huggingface.co";       // scheme and host, no trailing slash
  std::string extra_roots_pem;                      // trusted besides the compiled-in roots
  std::chrono::milliseconds retry_wait_unit{1000};  // wait after attempt n: n units
  std::chrono::milliseconds deadline{std::chrono::seconds(7200)};
  // A transfer that delivers less than one byte per second for this long counts as broken.
  std::chrono::seconds stall_limit{60};
};

// In test builds: TAVRINO_TEST_MODEL_HUB (hub address, taken only when it passes
// loopback_hub_address), TAVRINO_TEST_MODEL_HUB_CA (path of a PEM file, read only together with
// such an address), TAVRINO_TEST_DOWNLOAD_WAIT_MS, TAVRINO_TEST_DOWNLOAD_DEADLINE_MS,
// TAVRINO_TEST_DOWNLOAD_STALL_S.
DownloadSettings download_settings();

// "https://127.0.0.1:<port>", "https://localhost:<port>" or "https://[::1]:<port>", nothing more.
bool loopback_hub_address(std::string_view address);

}  // namespace tavrino
