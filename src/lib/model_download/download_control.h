#pragma once
// The page's handles on a running model download: a process-wide table of pause-or-stop
// requests that the download reads at every received block, and a table of the last progress
// report of each model, pushed to the page as "model-download-progress". Both tables live until
// the process ends, are never persisted and each has its own lock, taken for one lookup or
// store only; the two are never held together.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

enum class DownloadControl : std::uint8_t { kRunning = 0, kPaused = 1, kCancelled = 2 };

struct DownloadProgress {
  std::string model_id;
  std::string phase;  // "resolving", "downloading", "verifying" or "complete"
  std::string file;   // repository file, a German caption, or empty
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

inline constexpr const char* kDownloadProgressEvent = "model-download-progress";
inline constexpr const char* kControlUnavailableText =
    "Lokale Downloadsteuerung ist nicht verfügbar.";
inline constexpr const char* kProgressUnavailableText =
    "Lokaler Downloadstatus ist nicht verfügbar.";

// Fields in declared order; an absent total is null.
nlohmann::ordered_json to_json(const DownloadProgress& progress);

// The request stored for `model_id`; Running when there is none or the lock is broken.
DownloadControl download_control(std::string_view model_id);
// Stores a request, replacing an earlier one. Fails with kControlUnavailableText when the lock
// is broken.
Result<void> set_download_control(std::string_view model_id, DownloadControl value);

// Stores the report under its model id, then sends it to the page. Fails with
// kProgressUnavailableText when the lock is broken, or "Downloadstatus konnte nicht gemeldet
// werden: " + cause when the event cannot be sent (the report stays stored).
Result<void> publish_download_progress(AppHandle& app, const DownloadProgress& progress);
// A copy of the last report of exactly that id; nothing when there is none or the lock is
// broken.
std::optional<DownloadProgress> stored_download_progress(std::string_view model_id);

// Break the tables' locks as a failed task would, so the broken-lock answers can be tested.
void break_download_control_lock_for_test();
void break_download_progress_lock_for_test();

}  // namespace tavrino
