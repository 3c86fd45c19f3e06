/*
 * Reads the system clock as Unix milliseconds or nanoseconds and creates files named from a clock
 * value. Each name comes from name_for(stamp) and is created exclusively, so an existing name is
 * never opened. A clash moves on to the next value; any other failure ends the search.
 */
#include "core/clock_file.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tavrino {

std::int64_t unix_time_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t unix_time_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

Result<ClockNamedFile> create_clock_named_file(
    const std::filesystem::path& folder, const std::function<std::string(std::int64_t)>& name_for,
    std::int64_t start, mode_t mode) {
  // Bounded: a folder with a million clashing names is broken, not busy.
  for (std::int64_t stamp = start; stamp < start + 1'000'000; ++stamp) {
    std::filesystem::path candidate = folder / name_for(stamp);
    // With O_EXCL an existing name, even a dangling symlink, fails with EEXIST.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return ClockNamedFile{candidate, UniqueFd(fd), stamp};
    if (errno != EEXIST) return fail(std::strerror(errno));
  }
  // Reached after a million clashes; start 5 tries stamps 5 through 1,000,004.
  return fail(std::strerror(EEXIST));
}

}  // namespace tavrino
