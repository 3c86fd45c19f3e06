#include "session_recovery.h"

#include "caf_file.h"
#include "session_export.h"
#include "sound_source.h"

namespace capturon {

namespace fs = std::filesystem;

Expected<Recovery> recover_session(const fs::path& directory) {
  bool any_frames = false;
  for (const char* name : {kSystemFileName, kMicrophoneFileName}) {
    const fs::path path = directory / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) continue;
    if (auto error = complete_caf_length(path)) return *error;
    auto reader = SourceReader::open(path);
    if (!reader) return reader.error();
    if (reader.value()->frames() > 0) any_frames = true;
  }
  if (!any_frames) return Recovery::kNothingRecorded;
  if (auto error = export_session(directory, MissingSource::kLeftOut)) return *error;
  return Recovery::kExported;
}

}  // namespace capturon
