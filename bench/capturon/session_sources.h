// What the session benches share: the sound of their source files, their stopwatch and the
// ffmpeg command line they measure themselves against.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace tavrino::bench {

// The sources' rate: 48 kHz, two channels of float32 each.
constexpr int kSourceRate = 48000;

// A CAF source of float32 stereo written by the sound library: a minute-long pattern again and
// again up to `minutes`, the last repetition cut short. The pattern is a tone with some noise for
// the system sound, bursts of noise for the microphone, so the encoder meets neither silence nor
// a pure tone. False when the file cannot be written whole.
bool write_pattern_source(const std::filesystem::path& path, double minutes, bool microphone);

// Wall-clock seconds `work` takes.
template <class Work>
double timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reference: ffmpeg's command line mixing `folder`'s system.caf and microphone.caf at half
// gain each into AAC at 128 kbit/s with the fast coder, the export's own encoder settings,
// written to `output`. Gives its wall-clock seconds, nothing when ffmpeg failed.
std::optional<double> timed_ffmpeg_reference(const std::filesystem::path& folder,
                                             const std::filesystem::path& output);

}  // namespace tavrino::bench
