#pragma once
// Decoding with the FFmpeg libraries, resampling, and writing the WAVE file with libsndfile.

#include <string>

#include "convert_arguments.h"

namespace audioconvert {

struct ConvertOutcome {
  bool ok = false;
  std::string error;
  explicit operator bool() const { return ok; }
};

// Reads only the local regular file `arguments.input`, through our own I/O callbacks (no
// FFmpeg protocol ever opens a path or an address) and only with the demuxers of a fixed list.
// The output is written to `arguments.output` (mode 0600) and removed again on any failure.
ConvertOutcome convert_file(const ConvertArguments& arguments);

}  // namespace audioconvert
