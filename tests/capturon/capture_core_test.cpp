// The recorder's core with synthetic buffers: alignment, silence pieces, levels, the meter and
// failing source files.

#include "capture_core.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <map>

#include "level_meter.h"
#include "working_folder.h"

namespace capturon {
namespace {

// Buffer stamps are in nanoseconds; this is one millisecond.
constexpr std::int64_t kMs = 1'000'000;  // nanoseconds

// Remembers every write; can be told to fail.
struct FakeFile : SourceFile {
  // Only successful writes are appended, in order, in step with silent.
  std::vector<std::int64_t> writes;  // frames per write call
  std::vector<bool> silent;          // whether that write was all zeros
  std::int64_t length = 0;
  std::optional<CaptureError> fail_with;
  std::int64_t frames() const override { return length; }
  std::optional<CaptureError> write(const float* samples, std::int64_t frames) override {
    // A failing write appends nothing, so writes lists only what was stored.
    if (fail_with) return fail_with;
    writes.push_back(frames);
    bool zero = true;
    // frames * 2 because every frame holds two channels.
    for (std::int64_t i = 0; i < frames * 2; ++i) zero = zero && samples[i] == 0.0f;
    silent.push_back(zero);
    length += frames;
    return std::nullopt;
  }
};

struct Harness {
  // Raw pointers that stay valid while the core still owns the files; keyed by file name only, so
  // the "/work" folder plays no part.
  std::map<std::string, FakeFile*> files;  // by file name; owned by the core
  std::vector<std::string> meter;
  std::optional<CaptureError> create_error;
  std::optional<CaptureError> write_error;
  CaptureCore core{"/work",
                   [this](const std::filesystem::path& path,
                          AudioFormat) -> Expected<std::unique_ptr<SourceFile>> {
                     // create_error makes every file creation fail; write_error is copied into
                     // each new file, so that file's writes fail.
                     if (create_error) return *create_error;
                     auto file = std::make_unique<FakeFile>();
                     file->fail_with = write_error;
                     files[path.filename().string()] = file.get();
                     return std::unique_ptr<SourceFile>(std::move(file));
                   },
                   [this](const std::string& text) { meter.push_back(text); }};

  // A buffer of `frames` stereo frames all at `value`, stamped `at_ns`.
  void deliver(SoundSource source, std::int64_t at_ns, std::int64_t frames, float value = 0.25f,
               double now = 0) {
    std::vector<float> samples(std::size_t(frames) * 2, value);
    // now is the meter's clock in seconds, apart from the buffer stamps.
    core.handle(SoundBuffer{source, samples.data(), frames, AudioFormat{48000, 2}, at_ns}, now);
  }
  FakeFile& file(const char* name) { return *files.at(name); }
};

TEST(CaptureCoreTest, LateSourceStartsWithSilenceUpToItsOffset) {
  // The microphone's first buffer sets the origin; system sound starts 0.3 s later.
  Harness h;
  // The first buffer of any source sets the origin at 1000 ms.
  h.deliver(SoundSource::kMicrophone, 1000 * kMs, 480);
  h.deliver(SoundSource::kSystem, 1300 * kMs, 480);
  const FakeFile& system = h.file(kSystemFileName);
  std::int64_t silence = 0;
  for (std::size_t i = 0; i + 1 < system.writes.size(); ++i) {
    EXPECT_TRUE(system.silent[i]);
    silence += system.writes[i];
  }
  // 0.3 s × 48000 = 14400 frames of silence come before system sound's first buffer, split into as
  // many writes as the core chooses.
  EXPECT_EQ(silence, 14400);
  EXPECT_EQ(system.writes.back(), 480);
  EXPECT_FALSE(system.silent.back());
  EXPECT_EQ(h.file(kMicrophoneFileName).writes, (std::vector<std::int64_t>{480}));
}

TEST(CaptureCoreTest, GapsAreFilledInPiecesOfAtMost4096Frames) {
  struct Case {
    std::int64_t gap_frames;
    std::vector<std::int64_t> writes;  // after the first buffer of 4,800 frames
  };
  // A gap of 10000 frames gives 4096 + 4096 + 1808 = 10000 silent frames, then the 4800-frame
  // buffer; with no gap there is no silence at all.
  const Case cases[] = {
      {10000, {4096, 4096, 1808, 4800}},
      {4096, {4096, 4800}},
      {1, {1, 4800}},
      {0, {4800}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.deliver(SoundSource::kSystem, 0, 4800);
    // Stamped as the sound server adapter does: the frame's time rounded up to whole ns.
    const std::int64_t next_frame = 4800 + c.gap_frames;
    // Rounded up: a gap of 1 puts the buffer at frame 4801, 4801e9 / 48000 = 100020833.33 ns,
    // stamped 100020834; the expected writes require the core to map that stamp back to frame 4801
    // exactly.
    h.deliver(SoundSource::kSystem, (next_frame * 1'000'000'000 + 47999) / 48000, 4800);
    std::vector<std::int64_t> after(h.file(kSystemFileName).writes.begin() + 1,
                                    h.file(kSystemFileName).writes.end());
    EXPECT_EQ(after, c.writes) << "gap " << c.gap_frames;
  }
}

TEST(CaptureCoreTest, BuffersAtOrBeforeTheirTargetAreAppendedUntrimmed) {
  Harness h;
  h.deliver(SoundSource::kSystem, 500 * kMs, 4800);
  // Stamped before the origin: target 0, yet appended at the end.
  h.deliver(SoundSource::kMicrophone, 400 * kMs, 100);
  h.deliver(SoundSource::kMicrophone, 400 * kMs, 100);
  // Overlapping its own earlier audio: appended, nothing cut.
  h.deliver(SoundSource::kSystem, 510 * kMs, 4800);
  EXPECT_EQ(h.file(kMicrophoneFileName).writes, (std::vector<std::int64_t>{100, 100}));
  EXPECT_EQ(h.file(kSystemFileName).writes, (std::vector<std::int64_t>{4800, 4800}));
}

TEST(CaptureCoreTest, FailingFilesRecordTheSourcesTextAndAFullDiskAsSuch) {
  const CaptureError library{"libsndfile", 2, "System error."};
  const CaptureError io{"posix", EIO, "Input/output error"};
  const CaptureError full{"posix", ENOSPC, "No space left on device"};
  const CaptureError quota{"posix", EDQUOT, "Disk quota exceeded"};
  const std::string disk_full =
      "Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.";
  struct Case {
    bool fail_create;
    SoundSource source;
    CaptureError cause;
    std::string text;
  };
  // Disk full, by ENOSPC or EDQUOT, gets one fixed text whether creating or writing failed; any
  // other cause names the source along with the cause's domain, code and description.
  const Case cases[] = {
      {true, SoundSource::kMicrophone, library,
       "Mikrofon: Audiodaten konnten nicht verarbeitet werden (libsndfile, 2): System error."},
      {false, SoundSource::kSystem, library,
       "Systemton: Audiodaten konnten nicht verarbeitet werden (libsndfile, 2): System error."},
      {false, SoundSource::kSystem, io,
       "Systemton: Audiodaten konnten nicht verarbeitet werden (posix, 5): Input/output error"},
      {false, SoundSource::kMicrophone, full, disk_full},
      {true, SoundSource::kSystem, full, disk_full},
      {false, SoundSource::kSystem, quota, disk_full},
  };
  for (const Case& c : cases) {
    Harness h;
    (c.fail_create ? h.create_error : h.write_error) = c.cause;
    h.deliver(c.source, 0, 480, 0.5f, 0.0);
    ASSERT_TRUE(h.core.failure().has_value());
    // The reported failure always uses the domain "tavrino" but keeps the cause's code, such as
    // ENOSPC.
    EXPECT_EQ(h.core.failure()->domain, "tavrino");
    EXPECT_EQ(h.core.failure()->code, c.cause.code);
    EXPECT_EQ(h.core.failure()->description, c.text);
    // The core goes on feeding the meter until its owner ends the capture; the stop raises it.
    h.deliver(c.source, 10 * kMs, 480, 0.5f, 1.0);
    EXPECT_EQ(h.meter.back(), "0.5");
    // finish returns the failure stored earlier.
    auto raised = h.core.finish();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->description, c.text);
  }
}

TEST(CaptureCoreTest, FinishClosesFilesAndLaterBuffersCreateNothing) {
  Harness h;
  h.deliver(SoundSource::kSystem, 0, 480);
  EXPECT_FALSE(h.core.finish().has_value());
  EXPECT_FALSE(h.core.has_file(SoundSource::kSystem));
  // Cleared so that any file created from here on would show up.
  h.files.clear();
  h.deliver(SoundSource::kSystem, 10 * kMs, 480);
  h.deliver(SoundSource::kMicrophone, 10 * kMs, 480);
  EXPECT_TRUE(h.files.empty());
}

// The meter writes at most once per 0.1 s of now and shows the louder of the live sources; the
// system's level still counts at 0.125 s old but no longer at 0.625 s.
TEST(CaptureCoreTest, MeterShowsTheLouderLiveSourceAtMostEveryTenthSecond) {
  Harness h;
  h.deliver(SoundSource::kSystem, 0, 480, 0.5f, 10.00);        // written: 0.5
  h.deliver(SoundSource::kMicrophone, 0, 480, 0.25f, 10.05);   // too soon: nothing
  h.deliver(SoundSource::kMicrophone, 0, 480, 0.25f, 10.125);  // written: louder system 0.5
  h.deliver(SoundSource::kMicrophone, 0, 480, 0.25f, 10.625);  // system is 0.625 s old: 0.25
  h.deliver(SoundSource::kMicrophone, 0, 480, 0.0f, 10.75);    // all zero: 0.0
  EXPECT_EQ(h.meter, (std::vector<std::string>{"0.5", "0.5", "0.25", "0.0"}));
}

TEST(LevelTest, BufferLevelIsTheClampedRootMeanSquare) {
  const float one_sample[] = {-0.3f};
  EXPECT_FLOAT_EQ(float(buffer_level(one_sample, 1, 1)), 0.3f);
  const float loud[] = {4.0f, -4.0f};
  // The root mean square here is 4, clamped to 1.0.
  EXPECT_EQ(buffer_level(loud, 1, 2), 1.0);
  const float mixed[] = {0.0f, 0.0f, 0.5f, -0.5f};  // two stereo frames
  // sqrt((0 + 0 + 0.25 + 0.25) / 4) = sqrt(0.125).
  EXPECT_DOUBLE_EQ(buffer_level(mixed, 2, 2), std::sqrt(0.125));
  // Zero frames give 0 with a null pointer.
  EXPECT_EQ(buffer_level(nullptr, 0, 2), 0.0);
}

TEST(LevelTest, LevelTextIsTheShortestExactDecimal) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {0.125, "0.125"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {2.5e-7, "2.5e-07"},
      {1.0 / 3, "0.3333333333333333"},
      {0.7071067811865476, "0.7071067811865476"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(level_text(value), text);
    // Each text has to read back as exactly the same double.
    EXPECT_EQ(std::stod(level_text(value)), value);
  }
}

TEST(InputLineTest, OnlyStopWithoutBlanksRequestsTheExport) {
  const std::pair<const char*, bool> cases[] = {
      {"stop\n", true},   {"stop\r\n", true}, {"stop", true}, {"Stop\n", false}, {"stop \n", false},
      {" stop\n", false}, {"\n", false},      {"", false},    {"stop\r", false},
  };
  // Only "stop", alone or followed by "\n" or "\r\n", counts; a bare "\r" ending, other letter
  // case or any blank does not.
  for (const auto& [line, stops] : cases) EXPECT_EQ(is_stop_line(line), stops) << line;
}

}  // namespace
}  // namespace capturon
