#pragma once
// Source files as float CAF through libsndfile.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "capture_core.h"

namespace capturon {

// Creates (or replaces) a float CAF file in `format`. Errors carry the domain "libsndfile".
Expected<std::unique_ptr<SourceFile>> create_caf_file(const std::filesystem::path& path,
                                                      AudioFormat format);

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
