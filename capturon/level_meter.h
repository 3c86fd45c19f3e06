#pragma once
// Sound levels for the main program's meter.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "sound_source.h"

namespace capturon {

// Root mean square of all samples of all channels (interleaved float), at most 1; 0 for an
// empty buffer. One pass, no allocation: it runs for every buffer of both sources.
double buffer_level(const float* samples, std::size_t frames, std::size_t channels);

// The level as the "level" file holds it: the shortest decimal text that reads back as exactly
// the same double, independent of the locale; plain form with at least one decimal ("0.125",
// "1.0") from 1e-4 on, exponent form below ("1e-05", "2.5e-07").
std::string level_text(double level);

// The louder of the two sources, refreshed at most every 0.1 s; a source that stopped
// delivering drops out after 0.5 s. Times are seconds of a monotonic clock.
class LevelMeter {
 public:
  static constexpr double kRefreshSeconds = 0.1;
  static constexpr double kWindowSeconds = 0.5;

  // Records `level` for `source` at `now`; answers the level to write when a write is due.
  std::optional<double> update(SoundSource source, double level, double now);

 private:
  struct Reading {
    double level = 0;
    double at = 0;
    bool present = false;
  };
  std::array<Reading, 2> readings_{};
  double last_write_ = 0;
};

}  // namespace capturon
