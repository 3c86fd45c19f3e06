#pragma once
// Source files as float CAF through libsndfile.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "capture_core.h"

namespace capturon {

// Creates (or replaces) a float CAF file in `format`. Errors carry the domain "libsndfile".
Expected<std::unique_ptr<SourceFile>> create_caf_file(const std::filesystem::path& path,
                                                      AudioFormat format);

// A source file whose writer was cut off (killed, or the computer lost power) still says in its
// header how long it was when it was opened: its data chunk is set to the whole frames that
// follow it in the file. A file whose header already agrees, or that is not a CAF file of the
// recorder's layout (the data chunk last), is left as it is; the reader then judges it.
std::optional<CaptureError> complete_caf_length(const std::filesystem::path& path);

// A finished source file read in blocks of interleaved float frames.
class SourceReader {
 public:
  static Expected<std::unique_ptr<SourceReader>> open(const std::filesystem::path& path);
  virtual ~SourceReader() = default;
  virtual AudioFormat format() const = 0;
  virtual std::int64_t frames() const = 0;
  // Reads up to `frames` frames; answers how many were read (0 at the end), or -1 on error.
  virtual std::int64_t read(float* samples, std::int64_t frames) = 0;
};

}  // namespace capturon
