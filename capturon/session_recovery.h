#pragma once
// A recording whose capture program did not get to its stop (it was killed, the computer lost
// power, or the main program ended without asking for the export): its source files are made
// whole and mixed into "session.m4a" exactly as a stop would have mixed them.

#include <filesystem>

#include "capture_error.h"

namespace capturon {

struct Recovery {
  bool exported = false;  // false: neither source held a frame, nothing was written
  double seconds = 0;     // the length of "session.m4a": that of the longer source
};

// Completes the source files' lengths, then exports "session.m4a" in `directory`. A source
// that was never created is left out.
Expected<Recovery> recover_session(const std::filesystem::path& directory);

}  // namespace capturon
