// The conversion step with stand-in converters that misbehave: whatever way it ends, the
// target in "audio-normalized" is gone unless the conversion succeeded.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/asr_backend.h"
#include "engine_fixture.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A converter that is a shell script; "$8" is the target path of the engine's command line.
void install_converter(const TestApp& app, const std::string& body) {
  // The script is written into the app's engine folder under the converter's name, so it is the
  // program the conversion step runs.
  fs::create_directories(app.engine_folder());
  const fs::path script = app.engine_folder() / "afconvert";
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  // owner_all gives mode 0700, which makes the script executable.
  fs::permissions(script, fs::perms::owner_all);
}

// Each case gets a fresh TestApp so no file or folder carries over, and the conversion runs with a
// 1 s limit.
TEST(NormalizeAudio, FailedAndTimedOutConversionsLeaveNoTarget) {
  struct Case {
    const char* name;
    std::string script;
    std::string error_start;
  };
  // Every case except "success that wrote nothing" writes or removes a partial target before it
  // ends, fails or hangs.
  const Case cases[] = {
      {"failure with error output", "echo halb > \"$8\"; echo '  kaputt  ' >&2; exit 1",
       "Die Audiodatei konnte nicht konvertiert werden: kaputt"},
      {"failure without error output", "echo halb > \"$8\"; exit 2",
       "Die Audiodatei konnte nicht in ein lokales Transkriptionsformat konvertiert werden."},
      {"success that wrote nothing", "exit 0",
       "Die Audiodatei konnte nicht in ein lokales Transkriptionsformat konvertiert werden."},
      {"success that removed the target", "rm -f \"$8\"; exit 0",
       "Die Audiodatei konnte nicht in ein lokales Transkriptionsformat konvertiert werden."},
      {"hangs past the limit", "echo halb > \"$8\"; exec sleep 600",
       "Audio-Konvertierung hat das Zeitlimit von "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    const fs::path recording = app.root() / "aufnahme.bin";
    std::ofstream(recording) << "Audio";
    install_converter(app, c.script);
    auto converted = normalize_macos_audio(app, recording, 1s);
    ASSERT_FALSE(converted.ok());
    EXPECT_TRUE(converted.error().starts_with(c.error_start)) << converted.error();
    const fs::path folder = app.data() / "audio-normalized";
    // fs::is_empty throws on a missing path, so the folder must exist as well as be empty.
    EXPECT_TRUE(fs::is_empty(folder));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The folder must be private to its owner, mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
}

TEST(NormalizeAudio, ASuccessfulConversionLivesUntilItsGuardGoes) {
  TestApp app;
  const fs::path recording = app.root() / "aufnahme.bin";
  std::ofstream(recording) << "Audio";
  install_converter(app, "echo RIFF > \"$8\"");
  // kept outlives the result, so the file's removal can be checked after the guard is gone.
  fs::path kept;
  {
    auto converted = normalize_macos_audio(app, recording);
    ASSERT_TRUE(converted.ok()) << converted.error();
    kept = converted->path();
    EXPECT_EQ(kept.parent_path(), app.data() / "audio-normalized");
    EXPECT_TRUE(kept.filename().string().ends_with(".wav"));
    EXPECT_TRUE(fs::is_regular_file(kept));
  }
  // Leaving the scope destroyed the guard, and the converted file went with it.
  EXPECT_FALSE(fs::exists(kept));
  // A missing input is reported before any converter runs.
  EXPECT_EQ(normalize_macos_audio(app, app.root() / "fehlt.m4a").error(),
            "Audiodatei wurde nicht gefunden.");
}

}  // namespace
}  // namespace tavrino::testing
