// Our converter program, run as the engine runs it: what it reads, what it writes, and how it
// refuses.

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/child_process.h"
#include "engine_fixture.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;

// The exit status and everything the converter wrote to standard error; if the start fails, a
// default status and the start's error text.
struct Converted {
  ExitStatus status;
  std::string errors;
};

// Runs in `folder`, where a list's relative names would find their files.
Converted convert(const std::vector<std::string>& args, const fs::path& folder = {}) {
  ChildOptions options;
  options.working_folder = folder;
  options.argv = {TAVRINO_TEST_AFCONVERT};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.out = Stdio::kPipe;
  options.err = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  if (!child) return {{}, child.error()};
  UniqueFd out = child->take_stdout();
  UniqueFd err = child->take_stderr();
  std::string errors;
  char buffer[4096];
  // Standard error is read to end of file before waiting, so the converter cannot block on a full
  // pipe while the test waits for it to exit.
  for (ssize_t n; (n = ::read(err.get(), buffer, sizeof buffer)) > 0;) {
    errors.append(buffer, static_cast<std::size_t>(n));
  }
  return {child->wait(), errors};
}

std::vector<std::string> engine_args(const fs::path& in, const fs::path& out) {
  // The arguments the engine passes, asking for a WAVE file of 16-bit PCM at 16 kHz with one
  // channel.
  return {"-f", "WAVE", "-d", "LEI16@16000", "-c", "1", in.string(), out.string()};
}

struct WavFacts {
  int rate = 0;
  int channels = 0;
  int format = 0;
  double seconds = 0;
  double middle_hz = 0;  // from the rising zero crossings of the middle half
};

// Returns all zeros when the file cannot be opened. The frequency counts rising crossings in the
// middle half only: a 3-second 16 kHz mono file has 48,000 samples, so samples 12,000 to 35,999
// (1.5 seconds) are checked, and about 1,050 crossings give 700 Hz.
WavFacts read_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  const std::size_t first = samples.size() / 4, last = samples.size() - samples.size() / 4;
  long crossings = 0;
  for (std::size_t k = first + 1; k < last; ++k) {
    if (samples[k - 1] < 0 && samples[k] >= 0) ++crossings;
  }
  const double counted = static_cast<double>(last - first) / info.samplerate;
  return {info.samplerate, info.channels, info.format,
          static_cast<double>(info.frames) / info.samplerate, crossings / counted};
}

TEST(AudioConverter, TurnsEveryStoredFormatIntoSixteenKilohertzMonoPcm) {
  TempFolder folder;
  struct Case {
    const char* file;
    const char* codec;
    int rate;
  };
  // The inputs cover compressed and uncompressed codecs at 44.1 to 96 kHz; each one holds a
  // 3-second 700 Hz tone.
  const Case cases[] = {
      {"aufnahme.m4a", "aac", 48'000},    {"import.wav", "pcm_s16le", 44'100},
      {"float.wav", "pcm_f32le", 48'000}, {"diktat.mp3", "libmp3lame", 44'100},
      {"archiv.flac", "flac", 96'000},    {"handy.ogg", "libvorbis", 48'000},
      {"video.webm", "libopus", 48'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path in = folder.path() / c.file;
    const fs::path out = folder.path() / (std::string(c.file) + ".out.wav");
    make_tone_recording(in, {{700, 3}}, c.codec, c.rate);
    const Converted run = convert(engine_args(in, out));
    ASSERT_TRUE(run.status.success()) << run.errors;
    // A successful run must print nothing on standard error.
    EXPECT_EQ(run.errors, "");
    const WavFacts facts = read_wav(out);
    EXPECT_EQ(facts.rate, 16'000);
    EXPECT_EQ(facts.channels, 1);
    EXPECT_EQ(facts.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NEAR(facts.seconds, 3.0, 0.1);
    EXPECT_NEAR(facts.middle_hz, 700.0, 5.0);
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    // The output is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(AudioConverter, RefusesWithOneErrorLineAndLeavesNoOutput) {
  TempFolder folder;
  const fs::path audio = folder.path() / "ton.wav";
  make_tone_recording(audio, {{440, 1}}, "pcm_s16le");
  const fs::path text = folder.path() / "notiz.m4a";
  // Text under an audio extension, so that only the file's content can lead to the refusal.
  std::ofstream(text) << "nur Text, kein Audio";
  // Demuxers that open further files or addresses by name must not be reachable: a local
  // "recording" could otherwise make the converter read any file or fetch from the network.
  const fs::path concat = folder.path() / "liste.m4a";
  // The list has an audio extension and names a file beside it, which the working folder given to
  // convert would let a list reader find.
  std::ofstream(concat) << "ffconcat version 1.0\nfile 'ton.wav'\n";
  const fs::path playlist = folder.path() / "liste.m3u8";
  std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n"
                          << audio.string() << "\n#EXT-X-ENDLIST\n";
  const fs::path out = folder.path() / "out.wav";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error_start;
  };
  const Case cases[] = {
      {"no arguments", {}, "Error: usage: afconvert"},
      {"other file format",
       {"-f", "AIFF", "-d", "LEI16@16000", audio.string(), out.string()},
       "Error: unsupported file format: AIFF"},
      {"other data format",
       {"-f", "WAVE", "-d", "LEF32@16000", audio.string(), out.string()},
       "Error: unsupported data format: LEF32@16000"},
      {"bad channel count",
       {"-f", "WAVE", "-d", "LEI16@16000", "-c", "zwei", audio.string(), out.string()},
       "Error: unsupported channel count: zwei"},
      {"missing input", engine_args(folder.path() / "fehlt.m4a", out),
       "Error: cannot open input file: "},
      {"input is a folder", engine_args(folder.path(), out),
       "Error: input is not a regular file: "},
      {"not audio", engine_args(text, out), "Error: unsupported or damaged audio file: "},
      {"concat list", engine_args(concat, out), "Error: unsupported or damaged audio file: "},
      {"HLS playlist", engine_args(playlist, out), "Error: unsupported or damaged audio file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted run = convert(c.args, folder.path());
    // Each refusal exits with 1, writes exactly one error line starting with its prefix, and
    // creates no output file.
    EXPECT_EQ(run.status.code, 1);
    EXPECT_TRUE(run.errors.starts_with(c.error_start)) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace tavrino::testing
