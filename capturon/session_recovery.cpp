#include "session_recovery.h"

#include <algorithm>

#include "caf_file.h"
#include "session_export.h"
#include "sound_source.h"

namespace capturon {

namespace fs = std::filesystem;

Expected<Recovery> recover_session(const fs::path& directory) {
  Recovery recovery;
  for (const char* name : {kSystemFileName, kMicrophoneFileName}) {
    const fs::path path = directory / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) continue;
    if (auto error = complete_caf_length(path)) return *error;
    auto reader = SourceReader::open(path);
    if (!reader) return reader.error();
    const int rate = reader.value()->format().sample_rate;
    if (reader.value()->frames() > 0 && rate > 0) {
      recovery.exported = true;
      recovery.seconds =
          std::max(recovery.seconds, double(reader.value()->frames()) / double(rate));
    }
  }
  if (!recovery.exported) return recovery;
  if (auto error = export_session(directory, MissingSource::kLeftOut)) return *error;
  return recovery;
}

}  // namespace capturon
