/*
 * Tries each source file in turn: an absent one is passed over without a word, and every other one
 * is first made whole in length, then opened, and kept only when it has frames and a positive
 * sample rate; all the rest are named in skipped. The kept readers go to export_sources together.
 * When none is kept, the first unreadable non-empty source's error is the answer, and otherwise an
 * empty Recovery with exported false.
 */
#include "session_recovery.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "caf_file.h"
#include "session_export.h"
#include "sound_source.h"

namespace capturon {

namespace fs = std::filesystem;

Expected<Recovery> recover_session(const fs::path& directory) {
  Recovery recovery;
  std::vector<std::unique_ptr<SourceReader>> sounding;
  std::optional<CaptureError> unreadable;
  for (const char* name : {kSystemFileName, kMicrophoneFileName}) {
    const fs::path path = directory / name;
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link still counts as present and is
    // tried.
    if (!fs::exists(fs::symlink_status(path, ec))) continue;
    auto error = complete_caf_length(path);
    auto reader =
        error ? Expected<std::unique_ptr<SourceReader>>(*error) : SourceReader::open(path);
    if (!reader) {
      // Only an empty file is known to have held nothing.
      if (fs::file_size(path, ec) != 0 && !unreadable) unreadable = reader.error();
      recovery.skipped.push_back(name);
      continue;
    }
    const int rate = reader.value()->format().sample_rate;
    if (reader.value()->frames() <= 0 || rate <= 0) {
      recovery.skipped.push_back(name);
      continue;
    }
    // The length is frames over rate, and the longer source wins: 96000 frames at 48000 Hz give 2
    // seconds.
    recovery.seconds = std::max(recovery.seconds, double(reader.value()->frames()) / double(rate));
    sounding.push_back(std::move(reader.value()));
  }
  if (sounding.empty()) {
    if (unreadable) return *unreadable;
    return Recovery{};
  }
  recovery.exported = true;
  if (auto error = export_sources(directory, std::move(sounding))) return *error;
  return recovery;
}

}  // namespace capturon
