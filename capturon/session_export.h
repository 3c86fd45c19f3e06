#pragma once
// Mixing both source files into "session.m4a": each source at half gain from time 0, the
// shorter one padded with silence, AAC in an M4A container. Streamed in blocks, so an hour of
// audio never sits in memory.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "caf_file.h"
#include "capture_error.h"

namespace capturon {

inline constexpr const char* kSessionFileName = "session.m4a";

// What a source file that is not there means: at a stop the recording is incomplete; for a
// recording cut off before one source delivered anything, it is simply left out.
enum class MissingSource { kFails, kLeftOut };

inline constexpr const char* kPartialSessionFileName = ".session.partial.m4a";

// Reads "system.caf" then "microphone.caf" from `directory` and writes "session.m4a" there.
// A missing source file fails with code 3 before anything is written (unless `missing` says
// to leave it out); a source without any frames is left out; when neither has frames the export
// fails with code 5 and writes nothing (an empty M4A would pass as a valid recording).
std::optional<CaptureError> export_session(const std::filesystem::path& directory,
                                           MissingSource missing = MissingSource::kFails);

// Mixes the given sources (each with at least one frame) into "session.m4a" in `directory`.
// Every sample is limited to the full scale of -1 to 1 and anything that is not a number
// becomes silence first: one wild sample must not stall or fail the encoder and with it the
// whole recording. The M4A is written as ".session.partial.m4a" and takes its name only when
// it is complete; a failed export removes it. A full disk is named as such.
std::optional<CaptureError> export_sources(const std::filesystem::path& directory,
                                           std::vector<std::unique_ptr<SourceReader>> sources);

}  // namespace capturon
