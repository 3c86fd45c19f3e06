#pragma once
// Sound files made by the tests, and what the tests measure in recordings.

#include <filesystem>
#include <string>
#include <vector>

namespace capturon::testing {

// One stretch of a test signal: a sine of `frequency` Hz (0 for silence) at `amplitude`, or
// white noise of that peak when `noise` is set. Noise keeps its loudness when two slightly
// shifted copies are summed, where a tone could cancel itself.
struct Stretch {
  double seconds = 0;
  double frequency = 0;
  double amplitude = 0;
  bool noise = false;
};

// Writes the stretches one after the other as a 48 kHz stereo file; the format follows from
// the file name (".caf" float, ".wav" 16-bit).
void write_signal(const std::filesystem::path& path, const std::vector<Stretch>& stretches);

// Writes interleaved stereo samples as they are, values outside full scale included, as a
// 48 kHz float CAF file.
void write_samples(const std::filesystem::path& path, const std::vector<float>& interleaved);

// The first channel of any audio file, decoded by the ffmpeg program to 48 kHz float.
std::vector<float> decode_mono(const std::filesystem::path& path);
// The duration ffprobe reports, in seconds; negative when it cannot read the file.
double probe_duration(const std::filesystem::path& path);
// Seconds until the first sample from `from_seconds` on louder than `threshold`; negative when
// there is none.
double onset_seconds(const std::vector<float>& samples, float threshold = 0.05f,
                     double from_seconds = 0);
// Root mean square of the samples between the two times.
double rms_between(const std::vector<float>& samples, double from_seconds, double to_seconds);

}  // namespace capturon::testing
