/*
 * Builds the benches' source files and runs their ffmpeg reference. minute_pattern computes one
 * minute of interleaved stereo in memory, and write_pattern_source writes it into a CAF file
 * repeatedly with libsndfile. timed_ffmpeg_reference runs ffmpeg as a child process inside timed.
 * Fixed seeds make every run write the same samples.
 */
#include "session_sources.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/child_process.h"

namespace tavrino::bench {
namespace {

// One minute of interleaved stereo.
std::vector<float> minute_pattern(bool microphone) {
  std::vector<float> pattern(std::size_t(kSourceRate) * 60 * 2);
  // Different seeds per source, so the two files differ but each run repeats its own noise.
  std::uint32_t noise = microphone ? 7 : 3;
  for (std::size_t i = 0; i < pattern.size() / 2; ++i) {
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits, 0 to 2^24 − 1, divided by 2^23 give 0 to just under 2, so white lies in
    // [−1, 1).
    const double white = double(noise >> 8) / double(1u << 23) - 1.0;
    const double t = double(i) / kSourceRate;
    // Microphone: in every two-second period, noise for the first 1.2 s under a sin(πt) envelope
    // and silence after, with gain 0.3 at t = 0.5. System: a 330 Hz tone at 0.3 plus noise at
    // 0.05, at most 0.35 in size.
    const double sample =
        microphone ? (std::fmod(t, 2.0) < 1.2 ? 0.3 * white * std::sin(std::numbers::pi * t) : 0)
                   : 0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.05 * white;
    pattern[2 * i] = pattern[2 * i + 1] = float(sample);
  }
  return pattern;
}

}  // namespace

bool write_pattern_source(const std::filesystem::path& path, double minutes, bool microphone) {
  SF_INFO info{};
  info.samplerate = kSourceRate;
  info.channels = 2;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const std::vector<float> pattern = minute_pattern(microphone);
  bool ok = true;
  // For 2.5 minutes the writes are 2,880,000, 2,880,000 and 1,440,000 frames; for 0 minutes
  // nothing is written.
  for (double written = 0; ok && written < minutes; written += 1) {
    const double part = std::min(1.0, minutes - written);
    const auto frames = sf_count_t(part * 60 * kSourceRate);
    ok = sf_writef_float(file, pattern.data(), frames) == frames;
  }
  sf_close(file);
  return ok;
}

std::optional<double> timed_ffmpeg_reference(const std::filesystem::path& folder,
                                             const std::filesystem::path& output) {
  ChildOptions options;
  options.argv = {"/usr/bin/ffmpeg",
                  "-nostdin",
                  "-loglevel",
                  "error",
                  "-y",
                  "-i",
                  (folder / "system.caf").string(),
                  "-i",
                  (folder / "microphone.caf").string(),
                  "-filter_complex",
                  "[0:a][1:a]amix=inputs=2:duration=longest:normalize=0:weights=0.5 0.5",
                  "-c:a",
                  "aac",
                  "-aac_coder",
                  "fast",
                  "-b:a",
                  "128k",
                  output.string()};
  // ffmpeg runs with loglevel error and inherits standard error, so its failures are visible.
  options.err = Stdio::kInherit;
  bool ok = false;
  // The time includes starting and waiting for ffmpeg; ok needs a started child that exits
  // successfully.
  const double seconds = timed([&] {
    auto child = ChildProcess::start(options);
    ok = child && child.value().wait().success();
  });
  if (!ok) return std::nullopt;
  return seconds;
}

}  // namespace tavrino::bench
