#pragma once
// Files named from the clock (stored audio, decrypted copies). Two writers in the same
// millisecond must never share a name, so the file is created exclusively and on a clash the
// next millisecond is taken.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "core/unique_fd.h"

namespace tavrino {

std::int64_t unix_time_ms();
std::int64_t unix_time_ns();

struct ClockNamedFile {
  std::filesystem::path path;
  UniqueFd fd;  // open for writing, close-on-exec
  std::int64_t stamp = 0;  // the clock value used in the name
};

// `name_for` turns a clock value into a file name; `start` is the first value tried.
// Fails with the system's text for any error other than a clash.
Result<ClockNamedFile> create_clock_named_file(const std::filesystem::path& folder,
                                               const std::function<std::string(std::int64_t)>& name_for,
                                               std::int64_t start, mode_t mode);

}  // namespace tavrino
