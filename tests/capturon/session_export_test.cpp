// Mixing the two source files into "session.m4a", on CAF files made by the test.

#include "session_export.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "audio_files.h"
#include "sound_source.h"
#include "support/test_app.h"

namespace capturon {
namespace {

namespace fs = std::filesystem;
using testing::Stretch;

class SessionExportTest : public ::testing::Test {
 protected:
  fs::path dir() const { return folder_.path(); }
  void write(const char* name, const std::vector<Stretch>& stretches) {
    testing::write_signal(dir() / name, stretches);
  }

 private:
  tavrino::testing::TempFolder folder_;
};

TEST_F(SessionExportTest, MixesBothSourcesAtHalfGainOverTheLongerDuration) {
  // System sound: 1 s of tone. Microphone: 1 s of silence, then 1 s of another tone.
  write(kSystemFileName, {{1.0, 440, 0.8}});
  write(kMicrophoneFileName, {{1.0, 0, 0}, {1.0, 1000, 0.6}});
  ASSERT_FALSE(export_session(dir()).has_value());

  const fs::path session = dir() / kSessionFileName;
  EXPECT_NEAR(testing::probe_duration(session), 2.0, 0.05);
  const auto mix = testing::decode_mono(session);
  // A sine of amplitude a has the root mean square a / sqrt(2); half gain halves it.
  EXPECT_NEAR(testing::rms_between(mix, 0.2, 0.8), 0.4 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(testing::rms_between(mix, 1.2, 1.8), 0.3 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(testing::onset_seconds(mix), 0.0, 0.005);
  // Only the finished file is left beside the sources.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 3u);
}

TEST_F(SessionExportTest, ShorterSourceIsPaddedAndBothStartAtZero) {
  write(kSystemFileName, {{0.5, 0, 0}, {2.5, 300, 0.6}});
  write(kMicrophoneFileName, {{0.25, 0, 0}, {0.25, 700, 0.6}});
  ASSERT_FALSE(export_session(dir()).has_value());
  const auto mix = testing::decode_mono(dir() / kSessionFileName);
  EXPECT_NEAR(testing::onset_seconds(mix), 0.25, 0.01);
  EXPECT_NEAR(double(mix.size()) / 48000, 3.0, 0.05);
  EXPECT_NEAR(testing::rms_between(mix, 1.0, 2.5), 0.3 / std::sqrt(2.0), 0.03);
}

TEST_F(SessionExportTest, SourceWithoutAudioIsLeftOut) {
  write(kSystemFileName, {});
  write(kMicrophoneFileName, {{1.0, 500, 0.6}});
  ASSERT_FALSE(export_session(dir()).has_value());
  const auto mix = testing::decode_mono(dir() / kSessionFileName);
  EXPECT_NEAR(testing::rms_between(mix, 0.2, 0.8), 0.3 / std::sqrt(2.0), 0.03);
}

TEST_F(SessionExportTest, FailuresAnswerTheirCodeAndWriteNoFile) {
  struct Case {
    bool system, microphone;  // which source files exist (each with audio when `audio`)
    bool audio;
    long code;
    const char* text;
  };
  const Case cases[] = {
      {false, false, true, 3, "Audioquelle fehlt: system.caf. Aufnahme nicht vollständig."},
      {false, true, true, 3, "Audioquelle fehlt: system.caf. Aufnahme nicht vollständig."},
      {true, false, true, 3, "Audioquelle fehlt: microphone.caf. Aufnahme nicht vollständig."},
      // Neither source produced audio: an empty M4A must not pass as a recording.
      {true, true, false, 5, "Audioexport fehlgeschlagen."},
  };
  for (const Case& c : cases) {
    tavrino::testing::TempFolder folder;
    const std::vector<Stretch> sound =
        c.audio ? std::vector<Stretch>{{0.1, 440, 0.5}} : std::vector<Stretch>{};
    if (c.system) testing::write_signal(folder.path() / kSystemFileName, sound);
    if (c.microphone) testing::write_signal(folder.path() / kMicrophoneFileName, sound);
    auto error = export_session(folder.path());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "tavrino");
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->description, c.text);
    EXPECT_FALSE(fs::exists(folder.path() / kSessionFileName));
  }
}

TEST_F(SessionExportTest, UnwritableOutputFailsWithoutLeavingAFile) {
  // Folders in the way stop even a privileged writer, where file modes would not.
  struct Case {
    const char* blocked;
    long code;
  };
  const Case cases[] = {
      {".session.partial.m4a", 4},  // the output cannot be opened: nothing was encoded
      {"session.m4a", 5},           // encoded, but cannot take its final name
  };
  for (const Case& c : cases) {
    tavrino::testing::TempFolder folder;
    testing::write_signal(folder.path() / kSystemFileName, {{0.2, 440, 0.5}});
    testing::write_signal(folder.path() / kMicrophoneFileName, {{0.2, 440, 0.5}});
    fs::create_directory(folder.path() / c.blocked);
    auto error = export_session(folder.path());
    ASSERT_TRUE(error.has_value()) << c.blocked;
    EXPECT_EQ(error->code, c.code) << c.blocked;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
      files += entry.is_regular_file();
    EXPECT_EQ(files, 2u) << "only the sources remain";
  }
}

TEST_F(SessionExportTest, WildSamplesAreLimitedAndNonNumbersSilenced) {
  // The system sound carries a square wave of 440 Hz whose peaks are the wild value for 0.5 s
  // between two stretches of an ordinary tone; the microphone is silent. Limited to full scale,
  // the square sounds at half gain (root mean square 0.5); a non-number is silence. Either way
  // the tone around it comes through untouched.
  struct Case {
    const char* name;
    float wild;
    double rms;  // of the wild stretch in the mix
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"1e9", 1e9f, 0.5},        {"1e12", 1e12f, 0.5}, {"1.5", 1.5f, 0.5},
      {"NaN", std::nanf(""), 0}, {"infinity", inf, 0},
  };
  for (const Case& c : cases) {
    tavrino::testing::TempFolder folder;
    std::vector<float> samples;
    auto tone = [&](double seconds) {
      for (int i = 0; i < int(seconds * 48000); ++i) {
        const auto value = float(0.4 * std::sin(2 * M_PI * 440 * i / 48000.0));
        samples.insert(samples.end(), {value, value});
      }
    };
    tone(0.5);
    for (int i = 0; i < 24000; ++i) {
      const float value = (i / 54) % 2 == 0 ? c.wild : -c.wild;
      samples.insert(samples.end(), {value, value});
    }
    tone(0.5);
    testing::write_samples(folder.path() / kSystemFileName, samples);
    testing::write_signal(folder.path() / kMicrophoneFileName, {{1.5, 0, 0}});

    auto error = export_session(folder.path());
    ASSERT_FALSE(error.has_value()) << c.name << ": " << error->description;
    const auto mix = testing::decode_mono(folder.path() / kSessionFileName);
    EXPECT_NEAR(testing::rms_between(mix, 0.1, 0.4), 0.2 / std::sqrt(2.0), 0.02) << c.name;
    EXPECT_NEAR(testing::rms_between(mix, 0.6, 0.9), c.rms, 0.06) << c.name;
    EXPECT_NEAR(testing::rms_between(mix, 1.1, 1.4), 0.2 / std::sqrt(2.0), 0.02) << c.name;
  }
}

TEST_F(SessionExportTest, SourceInAnotherFormatIsConvertedAndLimitedOnTheWay) {
  // One second of a mono tone at 44.1 kHz with 50 ms of a wild square wave in its middle,
  // beside a silent source in the recorder's own format.
  std::vector<float> mono(44100);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    mono[i] = float(0.8 * std::sin(2 * M_PI * 440 * double(i) / 44100));
  }
  for (std::size_t i = 22050; i < 22050 + 2205; ++i) mono[i] = (i / 50) % 2 ? 1e9f : -1e9f;
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open((dir() / kSystemFileName).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, mono.data(), sf_count_t(mono.size()));
  sf_close(file);
  write(kMicrophoneFileName, {{0.5, 0, 0}});

  ASSERT_FALSE(export_session(dir()).has_value());
  const auto mix = testing::decode_mono(dir() / kSessionFileName);
  EXPECT_NEAR(double(mix.size()) / 48000, 1.0, 0.05);
  // Half gain, and the converter spreads one channel over two at 1 / sqrt(2) each.
  const double rms = 0.8 * 0.5 * std::sqrt(0.5) / std::sqrt(2.0);
  EXPECT_NEAR(testing::rms_between(mix, 0.1, 0.4), rms, 0.02);
  EXPECT_NEAR(testing::rms_between(mix, 0.6, 0.9), rms, 0.02);
}

TEST_F(SessionExportTest, DamagedSourcePassesTheReadersErrorOn) {
  write(kSystemFileName, {{0.5, 440, 0.5}});
  std::FILE* broken = std::fopen((dir() / kMicrophoneFileName).c_str(), "w");
  std::fputs("caff but not really", broken);
  std::fclose(broken);
  auto error = export_session(dir());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain, "libsndfile");
  EXPECT_FALSE(error->description.empty());
  EXPECT_FALSE(fs::exists(dir() / kSessionFileName));
}

}  // namespace
}  // namespace capturon
