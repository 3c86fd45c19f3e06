#pragma once
// Mixing both source files into "session.m4a": each source at half gain from time 0, the
// shorter one padded with silence, AAC in an M4A container. Streamed in blocks, so an hour of
// audio never sits in memory.

#include <filesystem>
#include <optional>

#include "capture_error.h"

namespace capturon {

inline constexpr const char* kSessionFileName = "session.m4a";

// What a source file that is not there means: at a stop the recording is incomplete; for a
// recording cut off before one source delivered anything, it is simply left out.
enum class MissingSource { kFails, kLeftOut };

// Reads "system.caf" then "microphone.caf" from `directory` and writes "session.m4a" there.
// A missing source file fails with code 3 before anything is written (unless `missing` says
// to leave it out); a source without any
// frames is left out; when neither has frames the export fails with code 5 and writes nothing
// (an empty M4A would pass as a valid recording). The M4A appears only when it is complete.
std::optional<CaptureError> export_session(const std::filesystem::path& directory,
                                           MissingSource missing = MissingSource::kFails);

}  // namespace capturon
