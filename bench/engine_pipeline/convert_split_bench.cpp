// Speech-recognition preparation of a one-hour session: our converter turning 48 kHz stereo
// AAC into 16 kHz mono 16-bit WAV followed by the cut into 60-second pieces, against the ffmpeg
// command line doing the same conversion (and the same cut, with its segment muxer) in the same
// run. Prints wall times, their ratios and the peak resident memory of each step.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/macos_asr/transcription.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs a program to its end; its own peak memory comes from wait4.
Run run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run{std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return run;
}

// split_wav in a child of its own, so that its peak memory is its own and not this program's.
Run run_split(const fs::path& wav, const fs::path& folder, std::size_t& pieces) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    auto made = tavrino::macos_asr::split_wav(wav, folder);
    const std::size_t count = made ? made->size() : 0;
    if (::write(pipe_fds[1], &count, sizeof count) != sizeof count) ::_exit(2);
    ::_exit(made ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  if (::read(pipe_fds[0], &pieces, sizeof pieces) != sizeof pieces) pieces = 0;
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "split_wav failed\n");
    std::exit(1);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

void fresh(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tavrino-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path work = pattern;
  const fs::path input = work / "session.m4a";
  const std::string ffmpeg = "/usr/bin/ffmpeg";

  // 60 minutes of a slowly swept tone with noise, 48 kHz stereo AAC at 128 kbit/s.
  std::printf("making 60 min of 48 kHz stereo AAC ...\n");
  std::fflush(stdout);
  run_program({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "aevalsrc=0.3*sin(2*PI*(300+100*sin(t/"
               "7))*t)+0.05*random(0)|0.3*sin(2*PI*440*t):s=48000:d=3600",
               "-c:a", "aac", "-b:a", "128k", input.string()});

  const int rounds = 3;
  Run ours_convert{1e9, 0}, ours_split{1e9, 0}, ref_convert{1e9, 0}, ref_split{1e9, 0};
  std::size_t pieces = 0;
  for (int round = 0; round < rounds; ++round) {
    const fs::path ours = work / "ours", ref = work / "ref";
    fresh(ours);
    fresh(ref);
    // Ours: the converter program, then split_wav.
    Run c = run_program({TAVRINO_BENCH_AFCONVERT, "-f", "WAVE", "-d", "LEI16@16000", "-c", "1",
                         input.string(), (ours / "converted.wav").string()});
    fresh(ours / "segments");
    Run s = run_split(ours / "converted.wav", ours / "segments", pieces);
    // Reference: the ffmpeg command line converting, then cutting the WAV into 60-second pieces.
    Run rc =
        run_program({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", input.string(), "-ac",
                     "1", "-ar", "16000", "-c:a", "pcm_s16le", (ref / "converted.wav").string()});
    Run rs = run_program({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i",
                          (ref / "converted.wav").string(), "-c", "copy", "-f", "segment",
                          "-segment_time", "60", (ref / "chunk-%06d.wav").string()});
    // Best of the rounds for each step: the least disturbed by the other work on the machine.
    if (c.seconds < ours_convert.seconds) ours_convert = c;
    if (s.seconds < ours_split.seconds) ours_split = s;
    if (rc.seconds < ref_convert.seconds) ref_convert = rc;
    if (rs.seconds < ref_split.seconds) ref_split = rs;
  }

  const double ours_total = ours_convert.seconds + ours_split.seconds;
  const double ref_total = ref_convert.seconds + ref_split.seconds;
  std::printf("pieces of 60 s: %zu\n", pieces);
  std::printf("convert:  ours %.2f s  ffmpeg %.2f s  ratio %.2fx\n", ours_convert.seconds,
              ref_convert.seconds, ours_convert.seconds / ref_convert.seconds);
  std::printf("split:    ours %.2f s  ffmpeg %.2f s  ratio %.2fx\n", ours_split.seconds,
              ref_split.seconds, ours_split.seconds / ref_split.seconds);
  std::printf("total:    ours %.2f s  ffmpeg %.2f s  ratio %.2fx (aim <= 1.20x)\n", ours_total,
              ref_total, ours_total / ref_total);
  std::printf(
      "peak RSS: converter %ld KiB, split_wav %ld KiB; ffmpeg convert %ld KiB, ffmpeg split %ld "
      "KiB\n",
      ours_convert.peak_kib, ours_split.peak_kib, ref_convert.peak_kib, ref_split.peak_kib);
  fs::remove_all(work);
  return 0;
}
