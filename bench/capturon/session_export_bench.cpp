// The export of the stop: two source files of a long session mixed at half gain into AAC in M4A,
// against FFmpeg's command line encoding the same mix with the same encoder settings (FFmpeg's
// AAC encoder, fast coder, 128 kbit/s) in the same run. BENCH_EXPORT_MINUTES changes the session
// length (default 60).

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>

#include "session_export.h"
#include "session_sources.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;

double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  const char* length_text = std::getenv("BENCH_EXPORT_MINUTES");
  const double minutes = length_text ? std::atof(length_text) : 60.0;
  tavrino::testing::TempFolder folder;
  const fs::path dir = folder.path();
  if (!tavrino::bench::write_pattern_source(dir / "system.caf", minutes, false) ||
      !tavrino::bench::write_pattern_source(dir / "microphone.caf", minutes, true)) {
    std::fprintf(stderr, "cannot write the source files in %s\n", dir.c_str());
    return 1;
  }

  bool exported = false;
  const double cpu_before = own_cpu_seconds();
  const double ours = tavrino::bench::timed([&] {
    auto error = capturon::export_session(dir);
    if (error) std::fprintf(stderr, "export failed: %s\n", error->description.c_str());
    exported = !error;
  });
  if (!exported) return 1;
  const double ours_cpu = own_cpu_seconds() - cpu_before;

  const auto reference_run = tavrino::bench::timed_ffmpeg_reference(dir, dir / "reference.m4a");
  if (!reference_run) {
    std::fprintf(stderr, "the ffmpeg reference failed\n");
    return 1;
  }
  const double reference = *reference_run;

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
