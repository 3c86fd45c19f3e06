/*
 * Keeps two process-wide tables, each behind its own BreakableLock: download_control and
 * set_download_control read and write the pause-or-stop requests, while publish_download_progress
 * and stored_download_progress handle the last progress reports. A broken lock makes the readers
 * fall back (Running, no report) and the writers fail with the header's texts.
 */
#include "lib/model_download/download_control.h"

#include <exception>
#include <map>

#include "core/breakable_lock.h"

namespace tavrino {
namespace {

using ControlTable = std::map<std::string, DownloadControl, std::less<>>;
using ProgressTable = std::map<std::string, DownloadProgress, std::less<>>;

BreakableLock<ControlTable>& control_table() {
  // Function-local static, created on first use and kept until the process ends.
  static BreakableLock<ControlTable> table;
  return table;
}

BreakableLock<ProgressTable>& progress_table() {
  static BreakableLock<ProgressTable> table;
  return table;
}

}  // namespace

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
  nlohmann::ordered_json out;
  out["model_id"] = progress.model_id;
  out["phase"] = progress.phase;
  out["file"] = progress.file;
  out["downloaded_bytes"] = progress.downloaded_bytes;
  out["total_bytes"] =
      progress.total_bytes ? nlohmann::ordered_json(*progress.total_bytes) : nullptr;
  return out;
}

DownloadControl download_control(std::string_view model_id) {
  auto table = control_table().lock();
  // A broken lock reads as Running, so a download keeps going rather than stopping.
  if (!table) return DownloadControl::kRunning;
  auto found = (*table)->find(model_id);
  return found == (*table)->end() ? DownloadControl::kRunning : found->second;
}

Result<void> set_download_control(std::string_view model_id, DownloadControl value) {
  auto table = control_table().lock();
  if (!table) return fail(kControlUnavailableText);
  (**table)[std::string(model_id)] = value;
  return {};
}

Result<void> publish_download_progress(AppHandle& app, const DownloadProgress& progress) {
  {
    auto table = progress_table().lock();
    if (!table) return fail(kProgressUnavailableText);
    (**table)[progress.model_id] = progress;
  }
  // The lock was released at the closing brace above, so the event is sent without holding the
  // table; a failed send leaves the report stored.
  try {
    app.emit_record(kDownloadProgressEvent, to_json(progress));
  } catch (const std::exception& e) {
    return fail(std::string("Downloadstatus konnte nicht gemeldet werden: ") + e.what());
  }
  return {};
}

std::optional<DownloadProgress> stored_download_progress(std::string_view model_id) {
  auto table = progress_table().lock();
  if (!table) return std::nullopt;
  auto found = (*table)->find(model_id);
  if (found == (*table)->end()) return std::nullopt;
  return found->second;
}

void break_download_control_lock_for_test() { control_table().break_for_test(); }
void break_download_progress_lock_for_test() { progress_table().break_for_test(); }

}  // namespace tavrino
