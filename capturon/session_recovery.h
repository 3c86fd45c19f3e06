#pragma once
// A recording whose capture program did not get to its stop (it was killed, the computer lost
// power, or the main program ended without asking for the export): its source files are made
// whole and mixed into "session.m4a" exactly as a stop would have mixed them.

#include <filesystem>

#include "capture_error.h"

namespace capturon {

enum class Recovery { kExported, kNothingRecorded };

// Completes the source files' lengths, then exports "session.m4a" in `directory`. A source
// that was never created is left out; when neither source holds a frame, nothing is written
// and the answer says so.
Expected<Recovery> recover_session(const std::filesystem::path& directory);

}  // namespace capturon
