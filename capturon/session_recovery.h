#pragma once
// A recording whose capture program did not get to its stop (it was killed, the computer lost
// power, or the main program ended without asking for the export): its source files are made
// whole and mixed into "session.m4a" exactly as a stop would have mixed them.

#include <filesystem>
#include <string>
#include <vector>

#include "capture_error.h"

namespace capturon {

struct Recovery {
  bool exported = false;  // false: no source held a frame, nothing was written
  double seconds = 0;     // the length of "session.m4a": that of the longer source
  // Sources that exist but were left out beside one that held sound: empty, without a frame, or
  // unreadable (cut off inside their header, damaged). They stay in the folder as they are.
  std::vector<std::string> skipped;
};

// Completes the source files' lengths, then exports "session.m4a" in `directory` from the
// sources that hold sound. A source that was never created is left out unmentioned. When no
// source holds sound but a non-empty one could not be read, that source's error is the answer:
// it may hold sound that nobody can judge here, so its folder must not pass as empty.
Expected<Recovery> recover_session(const std::filesystem::path& directory);

}  // namespace capturon
