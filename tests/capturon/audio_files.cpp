/*
 * Writes test signals with libsndfile and measures recordings by running ffmpeg and ffprobe
 * through a shell. Every rate here is fixed at 48000 Hz, and the measuring functions turn seconds
 * into sample indices by multiplying by 48000, so they expect samples as decode_mono returns them.
 */
#include "audio_files.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace capturon::testing {

void write_signal(const std::filesystem::path& path, const std::vector<Stretch>& stretches) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  // Any extension other than ".caf" gives a 16-bit WAV file.
  info.format = path.extension() == ".caf" ? (SF_FORMAT_CAF | SF_FORMAT_FLOAT)
                                           : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(sf_strerror(nullptr));
  std::vector<float> frames;
  // A fixed seed, so every run writes the same noise.
  std::uint32_t noise_state = 12345;
  for (const Stretch& stretch : stretches) {
    // Frames per stretch, rounded down: 0.5 s gives 24000.
    const auto count = std::size_t(stretch.seconds * 48000);
    for (std::size_t i = 0; i < count; ++i) {
      // i counts within the stretch, so each stretch's sine starts again at phase zero.
      const double phase = 2 * std::numbers::pi * stretch.frequency * double(i) / 48000;
      // Linear congruential step; unsigned 32-bit arithmetic wraps modulo 2^32.
      noise_state = noise_state * 1664525u + 1013904223u;
      // The top 24 bits run from 0 to 16777215; divided by 2^23 they give 0 to just under 2, and
      // minus 1 they give -1 to just under 1.
      const double white = double(noise_state >> 8) / double(1u << 23) - 1.0;  // -1 to 1
      const auto sample = float(stretch.amplitude * (stretch.noise ? white : std::sin(phase)));
      frames.push_back(sample);
      // The same sample goes on both channels.
      frames.push_back(sample);
    }
  }
  // Frames are the count of floats halved, as each frame holds two channels.
  sf_writef_float(file, frames.data(), sf_count_t(frames.size() / 2));
  sf_close(file);
}

void write_samples(const std::filesystem::path& path, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(sf_strerror(nullptr));
  sf_writef_float(file, interleaved.data(), sf_count_t(interleaved.size() / 2));
  sf_close(file);
}

namespace {
// Collects the command's whole standard output; empty when the shell cannot be started. The exit
// status is not looked at.
std::string run_capturing(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}
}  // namespace

std::vector<float> decode_mono(const std::filesystem::path& path) {
  // pan keeps only the first channel, and f32le writes raw 32-bit little-endian floats to standard
  // output, which the pipe collects.
  const std::string raw = run_capturing("ffmpeg -nostdin -loglevel error -i '" + path.string() +
                                        "' -af 'pan=mono|c0=c0' -f f32le -ar 48000 -");
  // Trailing bytes too few to make a whole float are dropped.
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

double probe_duration(const std::filesystem::path& path) {
  const std::string text = run_capturing(
      "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 '" +
      path.string() + "'");
  try {
    // stod reads the leading number, so "3.020000\n" gives 3.02; empty output or text such as
    // "N/A" throws and yields -1.
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}

double onset_seconds(const std::vector<float>& samples, float threshold, double from_seconds) {
  // The start index follows from the seconds, so 0.5 s starts at 24000; a start past the end skips
  // the loop and returns -1.
  for (std::size_t i = std::size_t(from_seconds * 48000); i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) return double(i) / 48000;
  }
  return -1;
}

double rms_between(const std::vector<float>& samples, double from_seconds, double to_seconds) {
  const auto from = std::size_t(from_seconds * 48000);
  // The end is clamped to the sample count; an empty range, or a start after the end, gives 0.
  const auto to = std::min(samples.size(), std::size_t(to_seconds * 48000));
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

}  // namespace capturon::testing
