/*
 * Reads the wall clock in milliseconds for naming stored audio files, refusing any time before
 * 1970.
 */
#include "engine/audio/stored_names.h"

#include <string>

#include "core/clock_file.h"

namespace tavrino {

Result<std::int64_t> clock_milliseconds() {
  std::int64_t now = unix_time_ms();
  if (now < 0) {
    return fail(std::string(kClockUnreadableText) + "the system clock is set before 1970");
  }
  return now;
}

}  // namespace tavrino
