#pragma once
// Small helpers for the clock-named files of the audio store.

#include <cstdint>

#include "core/result.h"

namespace tavrino {

inline constexpr const char* kClockUnreadableText = "Lokale Uhr konnte nicht gelesen werden: ";

// Milliseconds since 1970-01-01 UTC; a clock before 1970 answers
// "Lokale Uhr konnte nicht gelesen werden: " + cause.
Result<std::int64_t> clock_milliseconds();

}  // namespace tavrino
