// From the stop to the stored recording, for long sessions: the real capture program exporting
// a working folder's source files from disk (`recover_capturon`, which runs `capturon --recover`,
// the export of a stop), then the back end storing the result encrypted in the audio store
// (`store_recovered_capturon`), both through the router. Against the ffmpeg command line mixing
// the same two sources at half gain each into AAC at 128 kbit/s with the same encoder settings,
// in the same run. The sources are written to disk before each length and removed after it.
//
// Lengths in minutes as arguments (default 50 100 180). A 180-minute session needs about 8.3 GB
// of free disk in the temporary folder.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/vault/bench_app.h"
#include "caf_file.h"
#include "session_sources.h"
#include "vault/key_derivation.h"

using namespace tavrino;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = bench::kSourceRate;
constexpr const char* kId = "1765000000000000000";

// The recorder's files put their sound right after a header of this many bytes.
constexpr off_t kCafDataStart = 4096;

bool write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= std::size_t(n);
  }
  return true;
}

// A source file as the recorder leaves it: one minute written by the sound library, its sound
// bytes then repeated as they are (the library would convert every sample again), the header
// completed as the recovery does, and everything on disk before anything is timed.
bool write_source(const fs::path& path, double minutes, bool microphone) {
  // One minute of float32 stereo.
  const std::size_t minute_bytes = std::size_t(kRate) * 60 * 2 * 4;
  if (!bench::write_pattern_source(path, 1, microphone) ||
      fs::file_size(path) != std::uintmax_t(kCafDataStart) + minute_bytes) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> minute(minute_bytes);
  bool ok = ::pread(fd, minute.data(), minute.size(), kCafDataStart) == ssize_t(minute.size()) &&
            ::lseek(fd, 0, SEEK_END) >= 0;
  const auto total_bytes = std::size_t(minutes * 60 * kRate) * 2 * 4;
  for (std::size_t done = minute.size(); ok && done < total_bytes;) {
    const std::size_t part = std::min(minute.size(), total_bytes - done);
    ok = write_all(fd, minute.data(), part);
    done += part;
  }
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  return ok && !capturon::complete_caf_length(path).has_value();
}

struct Figures {
  double export_s = 0, store_s = 0, reference_s = 0;
  double recorded_s = 0;
  std::uint64_t size = 0, reference_size = 0;
};

bool run_length(double minutes, Figures& figures) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  bench::TempApp app;
  // The capture program where the application looks for it.
  const fs::path engine = app.engine_folder();
  fs::create_directories(engine);
  fs::create_symlink(CAPTURON_PATH, engine / "capturon");
  Application application(app);
  if (!bench::call_blocking(application, "setup_vault", R"({"password":"korrektes-pferd"})")) {
    std::fprintf(stderr, "setup_vault failed\n");
    return false;
  }
  const fs::path dir = *app.app_data_folder() / "capturon-runtime" / kId;
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);

  struct statvfs disk {};
  const double needed = minutes * 60 * kRate * 8 * 2 * 1.05;
  if (::statvfs(dir.c_str(), &disk) != 0 ||
      double(disk.f_bavail) * double(disk.f_frsize) < needed) {
    std::fprintf(stderr, "%.0f min: not enough free disk in %s (%.1f GB needed)\n", minutes,
                 dir.c_str(), needed / 1e9);
    return false;
  }
  const double writing = bench::timed([&] {
    if (!write_source(dir / "system.caf", minutes, false) ||
        !write_source(dir / "microphone.caf", minutes, true)) {
      std::fprintf(stderr, "cannot write the sources in %s\n", dir.c_str());
      std::exit(1);
    }
  });
  std::fprintf(stderr, "%.0f min: sources written in %.0f s\n", minutes, writing);

  CommandAnswer recovered = fail("");
  figures.export_s = bench::timed([&] {
    recovered = bench::call_blocking(application, "recover_capturon",
                                     std::string("{\"id\":\"") + kId + "\"}");
  });
  if (!recovered) {
    std::fprintf(stderr, "recover_capturon failed: %s\n", recovered.error().c_str());
    return false;
  }
  const auto answer = nlohmann::json::parse(recovered.value());
  figures.recorded_s = answer.value("seconds", 0.0);
  figures.size = answer.value("size", std::uint64_t(0));

  CommandAnswer stored = fail("");
  figures.store_s = bench::timed([&] {
    stored = bench::call_blocking(
        application, "store_recovered_capturon",
        std::string("{\"id\":\"") + kId + "\",\"filename\":\"Videositzung Bench.m4a\"}");
  });
  if (!stored) {
    std::fprintf(stderr, "store_recovered_capturon failed: %s\n", stored.error().c_str());
    return false;
  }

  const fs::path reference = dir.parent_path() / "reference.m4a";
  const auto reference_s = bench::timed_ffmpeg_reference(dir, reference);
  if (!reference_s) {
    std::fprintf(stderr, "the ffmpeg reference failed\n");
    return false;
  }
  figures.reference_s = *reference_s;
  figures.reference_size = fs::file_size(reference);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> lengths;
  for (int i = 1; i < argc; ++i) lengths.push_back(std::atof(argv[i]));
  if (lengths.empty()) lengths = {50, 100, 180};
  std::printf(
      "stop to stored: the capture program's export of two float32 48 kHz stereo sources\n"
      "from disk, then the encrypted store; reference: ffmpeg mixing the same sources\n");
  int failures = 0;
  for (const double minutes : lengths) {
    Figures f;
    if (!run_length(minutes, f)) {
      ++failures;
      continue;
    }
    const double seconds = minutes * 60;
    const double total = f.export_s + f.store_s;
    std::printf(
        "%4.0f min: export %6.1f s (%3.0fx real time, %.1f MiB, %.0f s recorded), "
        "store %4.1f s, stop to stored %6.1f s\n",
        minutes, f.export_s, seconds / f.export_s, double(f.size) / 1048576, f.recorded_s,
        f.store_s, total);
    std::printf("          ffmpeg command line %6.1f s (%3.0fx real time, %.1f MiB)\n",
                f.reference_s, seconds / f.reference_s, double(f.reference_size) / 1048576);
    std::printf(
        "          ratio export / ffmpeg %.2fx (aim <= 1.1x); stop to stored / ffmpeg "
        "%.2fx\n",
        f.export_s / f.reference_s, total / f.reference_s);
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
