// The export of the stop: two source files of a long session mixed at half gain into AAC in M4A,
// against FFmpeg's command line encoding the same mix with the same encoder settings (FFmpeg's
// AAC encoder, fast coder, 128 kbit/s) in the same run. BENCH_EXPORT_MINUTES changes the session
// length (default 60).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include <sndfile.h>
#include <sys/resource.h>

#include "core/child_process.h"
#include "session_export.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

// One minute-long pattern repeated: a tone with some noise for the system sound, bursts of
// noise for the microphone, so the encoder meets neither silence nor a pure tone.
bool write_source(const fs::path& path, double minutes, bool microphone) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> pattern(std::size_t(kRate) * 60 * 2);
  std::uint32_t noise = microphone ? 7 : 3;
  for (std::size_t i = 0; i < pattern.size() / 2; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double white = double(noise >> 8) / double(1u << 23) - 1.0;
    const double t = double(i) / kRate;
    const double sample =
        microphone ? (std::fmod(t, 2.0) < 1.2 ? 0.3 * white * std::sin(std::numbers::pi * t) : 0)
                   : 0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.05 * white;
    pattern[2 * i] = pattern[2 * i + 1] = float(sample);
  }
  bool ok = true;
  for (double written = 0; ok && written < minutes; written += 1) {
    const double part = std::min(1.0, minutes - written);
    const auto frames = sf_count_t(part * 60 * kRate);
    ok = sf_writef_float(file, pattern.data(), frames) == frames;
  }
  sf_close(file);
  return ok;
}

double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class Work>
double timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const char* length_text = std::getenv("BENCH_EXPORT_MINUTES");
  const double minutes = length_text ? std::atof(length_text) : 60.0;
  tavrino::testing::TempFolder folder;
  const fs::path dir = folder.path();
  if (!write_source(dir / "system.caf", minutes, false) ||
      !write_source(dir / "microphone.caf", minutes, true)) {
    std::fprintf(stderr, "cannot write the source files in %s\n", dir.c_str());
    return 1;
  }

  bool exported = false;
  const double cpu_before = own_cpu_seconds();
  const double ours = timed([&] {
    auto error = capturon::export_session(dir);
    if (error) std::fprintf(stderr, "export failed: %s\n", error->description.c_str());
    exported = !error;
  });
  if (!exported) return 1;
  const double ours_cpu = own_cpu_seconds() - cpu_before;

  tavrino::ChildOptions options;
  options.argv = {"/usr/bin/ffmpeg",
                  "-nostdin",
                  "-loglevel",
                  "error",
                  "-y",
                  "-i",
                  (dir / "system.caf").string(),
                  "-i",
                  (dir / "microphone.caf").string(),
                  "-filter_complex",
                  "[0:a][1:a]amix=inputs=2:duration=longest:normalize=0:weights=0.5 0.5",
                  "-c:a",
                  "aac",
                  "-aac_coder",
                  "fast",
                  "-b:a",
                  "128k",
                  (dir / "reference.m4a").string()};
  options.err = tavrino::Stdio::kInherit;
  bool reference_ok = false;
  const double reference = timed([&] {
    auto child = tavrino::ChildProcess::start(options);
    reference_ok = child && child.value().wait().success();
  });
  if (!reference_ok) {
    std::fprintf(stderr, "the ffmpeg reference failed\n");
    return 1;
  }

  const double seconds = minutes * 60;
  std::printf("session: %.0f min, two float32 48 kHz stereo sources\n", minutes);
  std::printf(
      "capturon export (stop): %.2f s (%.0fx real time; %.2f s of processor time), %.1f MiB\n",
      ours, seconds / ours, ours_cpu, double(fs::file_size(dir / "session.m4a")) / 1048576);
  std::printf("ffmpeg command line, same mix: %.2f s (%.0fx real time), %.1f MiB\n", reference,
              seconds / reference, double(fs::file_size(dir / "reference.m4a")) / 1048576);
  std::printf("ratio capturon / ffmpeg: %.2fx (aim <= 1.1x)\n", ours / reference);
  std::printf("two-hour session at this speed: about %.0f s of the 120 s stop limit\n",
              ours * 7200 / seconds);
  return 0;
}
