// The main program's side of a native recording: the capture program (real or stand-in) run from
// the engine folder in a private working folder, watched through its files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio_files.h"
#include "capturon/capturon_commands.h"
#include "capturon/capturon_recovery.h"
#include "capturon/capturon_session.h"
#include "engine/upload/report_upload_state.h"
#include "sound_server.h"
#include "support/test_app.h"
#include "vault/vault_state.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads a file whole as bytes. A missing file gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces the file's contents. An empty `text` leaves an empty file.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Moves a file's modification time by `seconds` from now.
void set_age(const fs::path& path, double seconds) {
  // Sets both access and modification time to now minus `seconds`; a negative value puts them in
  // the future. For example, now = 100.3 s and seconds = 0.9 give when = 99.4, so tv_sec = 99 and
  // tv_nsec = 400,000,000.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double when = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - seconds;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(std::floor(when));
  times[0].tv_nsec = times[1].tv_nsec = long((when - std::floor(when)) * 1e9);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Byte i is (i × 7) mod 251, so every value lies in 0..250. Byte 40, for example, is 280 mod 251 =
// 29. Results read back are compared against this pattern.
std::string expected_result(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 % 251);
  return bytes;
}

class RecordingControl : public ::testing::Test {
 protected:
  // Puts `program` where the main program looks for the capture program.
  void install(const fs::path& program) {
    fs::create_directories(app.engine_folder());
    fs::create_symlink(program, app.engine_folder() / "capturon");
  }
  // The mode travels in the environment, which the started program inherits.
  void use_stand_in(const std::string& mode) {
    ::setenv("STAND_IN_CAPTURON", mode.c_str(), 1);
    install(STAND_IN_CAPTURON_PATH);
  }
  fs::path folder_of(const std::string& id) const {
    return app.data() / kCapturonRuntimeFolder / id;
  }
  // Idle means the lock could be taken and no session is held. A broken lock counts as not idle.
  bool idle() {
    auto guard = state.session.lock();
    return guard && !**guard;
  }
  // Returns an empty id after recording the failure, so a test that needs the id fails on its next
  // check.
  std::string start() {
    auto id = start_recording(app, state, fast);
    EXPECT_TRUE(id) << id.error();
    return id ? id.value() : std::string();
  }

  testing::TestApp app;
  CapturonState state;
  // The stand-in answers at once; short polls keep the tests quick.
  CapturonLimits fast{5ms, 2000, 2000};
};

TEST_F(RecordingControl, RecordsStopsAndHandsOutTheResultInPieces) {
  use_stand_in("ready");
  const std::string id = start();
  // The id is 19 decimal digits, and the working folder is private to its owner (0700).
  ASSERT_EQ(id.size(), 19u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(folder_of(id).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // While the recording runs, a second start is refused, reading is refused, and stopping an
  // unknown id answers that no recording is active.
  EXPECT_EQ(start_recording(app, state, fast).error(), kRecordingRunningText);
  EXPECT_EQ(read_recording(state, id, 0).error(), kNoFinishedRecordingText);
  EXPECT_EQ(stop_recording(state, "1", fast).error(), kNoActiveRecordingText);

  auto size = stop_recording(state, id, fast);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size.value(), 600000u);
  EXPECT_EQ(stop_recording(state, id, fast).error(), kNoActiveRecordingText);
  EXPECT_EQ(recording_level(state, id).error(), kNoActiveRecordingText);

  std::string whole;
  // Reads in pieces of `kReadPieceBytes`. The last piece holds only the remainder.
  for (std::uint64_t offset = 0; offset < size.value(); offset += kReadPieceBytes) {
    auto piece = read_recording(state, id, offset);
    ASSERT_TRUE(piece) << piece.error();
    EXPECT_EQ(piece.value().size(),
              std::min<std::uint64_t>(kReadPieceBytes, size.value() - offset));
    whole.append(piece.value().begin(), piece.value().end());
  }
  EXPECT_EQ(whole, expected_result(600000));
  // Offsets at or past the end answer an empty piece, not an error.
  for (std::uint64_t past : {std::uint64_t(600000), std::uint64_t(700000)}) {
    auto piece = read_recording(state, id, past);
    ASSERT_TRUE(piece) << piece.error();
    EXPECT_TRUE(piece.value().empty());
  }

  // Releasing an unknown id succeeds without touching the recording. Releasing the right id
  // removes its folder. Releasing it again also succeeds.
  EXPECT_TRUE(release_recording(state, "1"));
  EXPECT_TRUE(fs::exists(folder_of(id)));
  EXPECT_TRUE(release_recording(state, id));
  EXPECT_FALSE(fs::exists(folder_of(id)));
  EXPECT_TRUE(idle());
  EXPECT_TRUE(release_recording(state, id));
}

// A stopped recording is the only copy until the page has stored it: a next start puts it aside
// with its folder, the release after the store deletes it, and the recovery after an unlock
// offers it while it is still there. The recording being captured is never offered.
TEST_F(RecordingControl, StoppedRecordingKeepsItsFolderUntilReleasedOrRecovered) {
  use_stand_in("ready");
  // Collects the ids that the recovery would offer right now, in the order listed.
  auto offered = [&] {
    std::vector<std::string> ids;
    auto listed = interrupted_recordings(app, state);
    EXPECT_TRUE(listed) << listed.error();
    if (listed)
      for (const auto& recording : listed.value()) ids.push_back(recording.id);
    return ids;
  };
  // The real program leaves its sources beside the result.
  auto stop_with_sources = [&](const std::string& id) {
    auto size = stop_recording(state, id, fast);
    ASSERT_TRUE(size) << size.error();
    write_text(folder_of(id) / "system.caf", "sound");
  };

  // The running recording is not offered, even though its folder already holds sound.
  const std::string first = start();
  write_text(folder_of(first) / "system.caf", "sound");
  EXPECT_TRUE(offered().empty());
  stop_with_sources(first);
  EXPECT_EQ(offered(), std::vector<std::string>{first});

  // The second start puts the stopped first recording aside. Its result must still be readable
  // from its folder.
  const std::string second = start();
  ASSERT_NE(second, first);
  EXPECT_EQ(read_text(folder_of(first) / "session.m4a"), expected_result(600000));
  write_text(folder_of(second) / "system.caf", "sound");
  EXPECT_EQ(offered(), std::vector<std::string>{first});
  EXPECT_EQ(start_recording(app, state, fast).error(), kRecordingRunningText);

  // Releasing the first recording deletes its folder and leaves the running second recording
  // alone.
  EXPECT_TRUE(release_recording(state, first));
  EXPECT_FALSE(fs::exists(folder_of(first)));
  EXPECT_TRUE(fs::exists(folder_of(second) / "system.caf"));

  // Recovered and stored after an unlock: gone, and it holds up nothing.
  stop_with_sources(second);
  const std::string third = start();
  stop_with_sources(third);
  // Both stopped recordings are offered, in start order.
  EXPECT_EQ(offered(), (std::vector<std::string>{second, third}));
  for (const std::string& id : {second, third}) {
    EXPECT_TRUE(remove_interrupted(app, state, id));
    EXPECT_FALSE(fs::exists(folder_of(id)));
  }
  // Removing each recovered recording leaves no session, nothing set aside and nothing offered.
  EXPECT_TRUE(idle());
  EXPECT_TRUE(state.set_aside.lock().value()->empty());
  EXPECT_TRUE(offered().empty());
  EXPECT_TRUE(release_recording(state, second));
}

TEST_F(RecordingControl, LevelIsAFreshWholeNumberBetweenZeroAndOne) {
  use_stand_in("ready");
  const std::string id = start();
  const fs::path level = folder_of(id) / "level";
  // Before the program has written a level file, the answer is 0, not an error.
  EXPECT_EQ(recording_level(state, id).value(), 0.0) << "before the first level file";

  struct Case {
    std::string text;
    double age_seconds;
    double level;
  };
  // Only the exact decimal text counts. Values above 1 are clamped to 1. Negative values, NaN,
  // infinity, surrounding whitespace, a comma, an empty file or an invalid byte give 0. A file 1.0
  // s old or more is stale and gives 0, while 0.9 s old is still read.
  const Case cases[] = {
      {"0.25", 0, 0.25},   {"1e-05", 0, 1e-05}, {"1.0", 0, 1.0},  {"1.5", 0, 1.0},
      {"-0.5", 0, 0.0},    {"NaN", 0, 0.0},     {"inf", 0, 0.0},  {"0.25\n", 0, 0.0},
      {" 0.25", 0, 0.0},   {"", 0, 0.0},        {"0,25", 0, 0.0}, {"\xff", 0, 0.0},
      {"0.25", 0.9, 0.25}, {"0.25", 1.0, 0.0},  // stale
      {"0.25", -5, 0.0},                        // written in the future
  };
  for (const Case& c : cases) {
    write_text(level, c.text);
    set_age(level, c.age_seconds);
    auto value = recording_level(state, id);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value.value(), c.level) << "\"" << c.text << "\" " << c.age_seconds << " s old";
  }
  EXPECT_EQ(recording_level(state, "1").error(), kNoActiveRecordingText);
}

TEST_F(RecordingControl, ProgramEndingBeforeReadyAnswersItsErrorAndLeavesNothing) {
  struct Case {
    std::string mode;
    std::string answer;
  };
  const Case cases[] = {
      {"fail-at-start:Mikrofonzugriff wurde nicht erlaubt.",
       "Mikrofonzugriff wurde nicht erlaubt."},
      // Taken unchanged, blanks and all; an empty file is an empty text.
      {"fail-at-start: Grund\n", " Grund\n"},
      {"fail-at-start:", ""},
      {"binary-error", kCaptureEndedText},
      {"crash-at-start", kCaptureEndedText},
  };
  // The symlink is created only once, because `create_symlink` fails on a link that already
  // exists.
  for (const Case& c : cases) {
    ::setenv("STAND_IN_CAPTURON", c.mode.c_str(), 1);
    if (!fs::exists(app.engine_folder() / "capturon")) install(STAND_IN_CAPTURON_PATH);
    auto id = start_recording(app, state, fast);
    ASSERT_FALSE(id) << c.mode;
    // The error file's text is answered verbatim. A program that wrote no readable text, or
    // crashed, answers `kCaptureEndedText`.
    EXPECT_EQ(id.error(), c.answer) << c.mode;
    EXPECT_TRUE(idle()) << c.mode;
    // A start that failed removes its working folder.
    EXPECT_TRUE(fs::is_empty(app.data() / kCapturonRuntimeFolder)) << c.mode;
  }
}

TEST_F(RecordingControl, StartGivesUpAfterItsPollsAndDiscardsTheProgram) {
  use_stand_in("never-ready");
  // With only 10 polls of 5 ms, a program that never becomes ready runs out of time. The program
  // is discarded and its folder removed.
  auto id = start_recording(app, state, CapturonLimits{5ms, 10, 10});
  EXPECT_EQ(id.error(), kCaptureStartTimeoutText);
  EXPECT_TRUE(idle());
  EXPECT_TRUE(fs::is_empty(app.data() / kCapturonRuntimeFolder));
}

TEST_F(RecordingControl, StartFailuresBeforeTheProgramRuns) {
  // No program installed: the empty working folder stays behind.
  auto id = start_recording(app, state, fast);
  // The launch error is the fixed lead plus the system's text. The working folder, already made,
  // stays: exactly one entry.
  EXPECT_EQ(id.error(), std::string(kCaptureStartFailedLead) + "No such file or directory");
  EXPECT_TRUE(idle());
  EXPECT_EQ(std::distance(fs::directory_iterator(app.data() / kCapturonRuntimeFolder),
                          fs::directory_iterator()),
            1);

  // A failing data folder answers its own text before anything is launched.
  app.fail_data_folder("HOME ist nicht gesetzt");
  EXPECT_EQ(start_recording(app, state, fast).error(), "HOME ist nicht gesetzt");
}

TEST_F(RecordingControl, FailedStopsKeepTheSessionUntilReleased) {
  struct Case {
    std::string mode;
    std::string answer;
  };
  const Case cases[] = {
      {"fail-at-stop:Audioexport fehlgeschlagen.", "Audioexport fehlgeschlagen."},
      {"no-result", "No such file or directory"},
      {"empty-result", kResultSizeText},
      // A program that already died: the write fails, the main program lives on, and the
      // program's own reason is answered.
      {"exit-after-ready", kCaptureEndedText},
  };
  install(STAND_IN_CAPTURON_PATH);
  for (const Case& c : cases) {
    if (c.mode == "empty-result") {
      ::setenv("STAND_IN_CAPTURON", "ready", 1);
      ::setenv("STAND_IN_RESULT_SIZE", "0", 1);
    } else {
      ::setenv("STAND_IN_CAPTURON", c.mode.c_str(), 1);
      ::unsetenv("STAND_IN_RESULT_SIZE");
    }
    const std::string id = start();
    // Gives the program time to exit before the stop, so writing the stop line finds no reader.
    if (c.mode == "exit-after-ready") std::this_thread::sleep_for(400ms);
    EXPECT_EQ(stop_recording(state, id, fast).error(), c.answer) << c.mode;
    // After a failed stop, the session has no program left to control. Any finished recording is
    // still refused.
    EXPECT_EQ(stop_recording(state, id, fast).error(), kRecordingControlMissingText) << c.mode;
    EXPECT_EQ(read_recording(state, id, 0).error(), kNoFinishedRecordingText) << c.mode;
    EXPECT_TRUE(fs::exists(folder_of(id))) << c.mode;
    // Counted as stopped: the recovery takes it at once.
    auto folder = interrupted_folder(app, state, id);
    EXPECT_TRUE(folder) << c.mode << ": " << (folder ? "" : folder.error());
    EXPECT_TRUE(release_recording(state, id));
    EXPECT_FALSE(fs::exists(folder_of(id))) << c.mode;
  }
  ::unsetenv("STAND_IN_RESULT_SIZE");
}

// Out of time, the export is ended and what it wrote removed; the sources stay for the
// recovery, which takes the recording at once.
TEST_F(RecordingControl, StopOutOfTimeEndsTheExportAndKeepsTheSources) {
  use_stand_in("hang-in-export");
  const std::string id = start();
  write_text(folder_of(id) / "system.caf", "sound");
  // Runs the stop on another thread so the test can watch the partial export appear while the stop
  // waits.
  auto pending = std::async(std::launch::async, [&] {
    return stop_recording(state, id, CapturonLimits{5ms, 10, 200, 0});
  });
  bool partial_written = false;
  for (int i = 0; i < 1000 && !partial_written; ++i) {
    partial_written = fs::exists(folder_of(id) / ".session.partial.m4a");
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(partial_written);
  EXPECT_EQ(pending.get().error(), kExportTimeoutText);
  {
    auto guard = state.session.lock();
    ASSERT_TRUE(guard && **guard);
    // After the timeout the export process must already be reaped, not just signalled.
    EXPECT_TRUE((**guard)->child->reaped()) << "the export still runs";
  }
  // The partial export is removed, the source is kept unchanged, and the recording is offered for
  // recovery.
  EXPECT_FALSE(fs::exists(folder_of(id) / ".session.partial.m4a"));
  EXPECT_EQ(read_text(folder_of(id) / "system.caf"), "sound");
  EXPECT_TRUE(interrupted_folder(app, state, id));
  auto listed = interrupted_recordings(app, state);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value().size(), 1u);
  EXPECT_EQ(listed.value()[0].id, id);
}

// The export of a long recording takes longer: its bound grows with the sources' length, where
// a fixed one would give up on it.
TEST_F(RecordingControl, StopBoundGrowsWithTheRecordedLength) {
  use_stand_in("slow-export:1000");
  // 50 ms, and 20 ms more per second recorded.
  const CapturonLimits limits{5ms, 2000, 10, 0.02};
  struct Case {
    double seconds_recorded;
    bool exported;
  };
  // The bounds are 0 s → 50 ms, 10 s → 250 ms, 100 s → 2050 ms and 3 h → 216,050 ms. The first two
  // time out and the last two export.
  const Case cases[] = {{0, false}, {10, false}, {100, true}, {3 * 3600, true}};
  for (const Case& c : cases) {
    const std::string id = start();
    for (const char* source : {"system.caf", "microphone.caf"}) {
      std::ofstream(folder_of(id) / source).close();
    }
    // Sparse: only the size counts.
    fs::resize_file(folder_of(id) / "system.caf", std::uintmax_t(c.seconds_recorded * 384000));
    auto size = stop_recording(state, id, limits);
    EXPECT_EQ(size ? "exported" : size.error(), c.exported ? "exported" : kExportTimeoutText)
        << c.seconds_recorded << " s";
    // Sources stay whether the export succeeded or timed out.
    EXPECT_TRUE(fs::exists(folder_of(id) / "system.caf"));
    EXPECT_TRUE(release_recording(state, id));
  }
}

// The capture ending on its own (the sound server gone, a full disk) is seen by the next level
// poll with the program's reason; the recording then counts as stopped and is recovered.
TEST_F(RecordingControl, LevelFailsWithTheCauseOnceTheCaptureEndedOnItsOwn) {
  const std::string full_disk =
      "Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.";
  struct Case {
    std::string mode;
    std::string cause;
  };
  const Case cases[] = {
      {"end-while-recording:" + full_disk, full_disk},
      {"exit-after-ready", kCaptureEndedText},
      // Its reason written, the program not gone.
      {"ready", "Verbindung zum Audioserver verloren."},
  };
  install(STAND_IN_CAPTURON_PATH);
  for (const Case& c : cases) {
    ::setenv("STAND_IN_CAPTURON", c.mode.c_str(), 1);
    const std::string id = start();
    // A running recording is never offered, even while it still seems healthy.
    EXPECT_FALSE(interrupted_folder(app, state, id)) << "the running recording is offered";
    // In "ready" mode the program keeps running, so only the error file signals the end.
    if (c.mode == "ready") write_text(folder_of(id) / "error", c.cause);
    write_text(folder_of(id) / "system.caf", "sound");
    Result<double> level = 0.0;
    // Polls the level up to 2000 times at 1 ms each, until it fails with the cause.
    for (int i = 0; i < 2000 && level; ++i) {
      level = recording_level(state, id);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(level) << c.mode;
    EXPECT_EQ(level.error(), c.cause) << c.mode;
    EXPECT_TRUE(interrupted_folder(app, state, id)) << c.mode;
    // Nothing is released by it, and a next recording may start beside it.
    const std::string next = start();
    EXPECT_EQ(read_text(folder_of(id) / "system.caf"), "sound");
    EXPECT_TRUE(release_recording(state, next));
    EXPECT_TRUE(release_recording(state, id));
  }
}

// A recovery's answer names the sources left out; the length goes with the folder for the store.
// One out of time is killed with what it wrote, and the sources stay.
TEST_F(RecordingControl, RecoveryAnswersWhatItLeftOutAndKeepsTheSourcesOnATimeout) {
  install(STAND_IN_CAPTURON_PATH);
  const std::string id = "1765000000000000001";
  fs::create_directories(folder_of(id));
  write_text(folder_of(id) / "system.caf", "sound");

  ::setenv("STAND_IN_RECOVER", "hang", 1);
  // A hanging recovery times out. Its partial file is removed and the source is kept.
  EXPECT_EQ(recover_interrupted(app, state, id, CapturonLimits{5ms, 10, 40, 0}).error(),
            kExportTimeoutText);
  EXPECT_FALSE(fs::exists(folder_of(id) / ".session.partial.m4a"));
  EXPECT_EQ(read_text(folder_of(id) / "system.caf"), "sound");

  ::setenv("STAND_IN_RECOVER", "ok", 1);
  auto recovered = recover_interrupted(app, state, id, fast);
  ::unsetenv("STAND_IN_RECOVER");
  ASSERT_TRUE(recovered) << recovered.error();
  ASSERT_TRUE(recovered.value());
  // A successful recovery answers the export size, its length and the sources left out. The length
  // is also stored in the folder, where `recovered_seconds` reads it back.
  EXPECT_EQ(recovered.value()->size, 600000u);
  EXPECT_EQ(recovered.value()->seconds, 12.5);
  EXPECT_EQ(recovered.value()->skipped, std::vector<std::string>{"microphone.caf"});
  EXPECT_EQ(recovered_seconds(folder_of(id)), 12.5);
}

// A process of an earlier run still holding the folder (a recorder closing its files, an export
// of the last start) is waited for, but its time is not the export's own.
TEST_F(RecordingControl, RecoveryBoundCountsFromItsOwnExport) {
  install(STAND_IN_CAPTURON_PATH);
  const std::string id = "1765000000000000001";
  fs::create_directories(folder_of(id));
  write_text(folder_of(id) / "system.caf", "");
  // 30 s recorded: 50 ms and 600 ms more, 650 ms for the export.
  fs::resize_file(folder_of(id) / "system.caf", 30 * 384000);
  const CapturonLimits limits{5ms, 2000, 10, 0.02};
  ::setenv("STAND_IN_RECOVER", "slow:500", 1);
  // An exclusive lock on the directory stands for a process of an earlier run. The helper thread
  // drops it after 500 ms.
  UniqueFd held(::open(folder_of(id).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  auto left_over = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(500ms);
    held.reset();
  });
  // If the 500 ms spent waiting for the lock counted against the 650 ms bound, only 150 ms would
  // be left for the export.
  auto recovered = recover_interrupted(app, state, id, limits);
  // Joins the thread that drops the lock before its state goes out of scope.
  left_over.get();
  ::unsetenv("STAND_IN_RECOVER");
  ASSERT_TRUE(recovered) << recovered.error();
  ASSERT_TRUE(recovered.value());
  EXPECT_EQ(recovered.value()->size, 600000u);
}

TEST_F(RecordingControl, ReleaseDuringStartOrStopCancelsIt) {
  // One case cancels a start that never becomes ready. The other cancels a stop that hangs.
  for (const char* mode : {"never-ready", "hang-at-stop"}) {
    use_stand_in(mode);
    std::string id;
    std::future<std::string> answer;
    if (std::string(mode) == "never-ready") {
      answer = std::async(std::launch::async, [&] {
        auto started = start_recording(app, state, fast);
        return started ? std::string("started") : started.error();
      });
      // Waits up to 1000 ms for the pending start to create its session, then takes the id from
      // that session.
      ASSERT_TRUE([&] {
        for (int i = 0; i < 1000; ++i) {
          auto guard = state.session.lock();
          if (guard && **guard) {
            id = (**guard)->id;
            return true;
          }
          std::this_thread::sleep_for(1ms);
        }
        return false;
      }());
    } else {
      id = start();
      answer = std::async(std::launch::async, [&] {
        auto stopped = stop_recording(state, id, fast);
        return stopped ? std::string("stopped") : stopped.error();
      });
      // Gives the stop time to begin waiting before the release cancels it.
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(release_recording(state, id));
    EXPECT_EQ(answer.get(), kRecordingCancelledText) << mode;
    EXPECT_TRUE(idle());
    // The link is removed so the next mode's `use_stand_in` can create it again.
    fs::remove(app.engine_folder() / "capturon");
  }
}

TEST_F(RecordingControl, BrokenLockAnswersItsTextEverywhere) {
  // With the session lock broken, every entry point answers the poisoned-lock text instead of
  // working on the state.
  state.session.break_for_test();
  EXPECT_EQ(start_recording(app, state, fast).error(), kPoisonedLockText);
  EXPECT_EQ(stop_recording(state, "1", fast).error(), kPoisonedLockText);
  EXPECT_EQ(read_recording(state, "1", 0).error(), kPoisonedLockText);
  EXPECT_EQ(recording_level(state, "1").error(), kPoisonedLockText);
  EXPECT_EQ(release_recording(state, "1").error(), kPoisonedLockText);
}

// The commands, as the page calls them, on a real recording through a real sound server.
class RecordingCommands : public RecordingControl {
 protected:
  // Parses the JSON arguments as the named command would. A parse failure is returned as the
  // answer, and the body never runs.
  CommandAnswer call(CommandBody body, const char* name, const std::string& args) {
    auto parsed = CommandArgs::parse(name, args);
    if (!parsed) return parsed.failure();
    CommandContext context{app, vault, uploads, state};
    return body(context, parsed.value());
  }
  // Inserts `extra` right after the opening brace, so it must end with a comma. For example,
  // "\"offset\":0," gives {"offset":0,"id":"…"}.
  std::string id_args(const std::string& id, std::string extra = "") {
    return nlohmann::json{{"id", id}}.dump().insert(1, extra);
  }

  VaultState vault;
  ReportUploadState uploads;
};

TEST_F(RecordingCommands, RealRecordingReachesThePageByteForByte) {
  std::string failure;
  auto server =
      capturon::testing::SoundServer::start(capturon::testing::SoundLayout::kLoopback, failure);
  ASSERT_TRUE(server) << failure;
  // The capture program inherits the environment of the main program.
  for (const auto& [key, value] : server->environment()) ::setenv(key.c_str(), value.c_str(), 1);
  install(CAPTURON_PATH);
  const fs::path tone = server->folder() / "tone.wav";
  capturon::testing::write_signal(tone, {{3.0, 440, 0.5}});

  auto started = call(commands::start_capturon, "start_capturon", "{}");
  ASSERT_TRUE(started) << started.error();
  const std::string id = nlohmann::json::parse(started.value()).get<std::string>();

  ChildProcess player = server->play("apps", tone);
  double loudest = 0;
  // Polls the level up to 100 times at 50 ms, stopping early once it passes 0.1.
  for (int i = 0; i < 100 && loudest < 0.1; ++i) {
    auto level = call(commands::capturon_level, "capturon_level", id_args(id));
    ASSERT_TRUE(level) << level.error();
    loudest = std::max(loudest, nlohmann::json::parse(level.value()).get<double>());
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(loudest, 0.1) << "the level did not rise while the tone played";
  player.wait();

  auto stopped = call(commands::stop_capturon, "stop_capturon", id_args(id));
  ASSERT_TRUE(stopped) << stopped.error();
  const auto result = nlohmann::json::parse(stopped.value());
  // The stop answer is an object holding only `size`, which must match the export's size on disk.
  ASSERT_EQ(result.size(), 1u);
  const std::uint64_t size = result.at("size").get<std::uint64_t>();
  const fs::path session = folder_of(id) / "session.m4a";
  EXPECT_EQ(size, fs::file_size(session));

  std::string whole;
  // Reads pieces until one comes back empty. The pieces joined must equal the export byte for
  // byte.
  for (std::uint64_t offset = 0;; offset += kReadPieceBytes) {
    auto piece = call(commands::read_capturon, "read_capturon",
                      id_args(id, "\"offset\":" + std::to_string(offset) + ","));
    ASSERT_TRUE(piece) << piece.error();
    const auto bytes = nlohmann::json::parse(piece.value()).get<std::vector<std::uint8_t>>();
    if (bytes.empty()) break;
    whole.append(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(whole, read_text(session));
  EXPECT_GT(capturon::testing::probe_duration(session), 1.0);

  // Release answers JSON null and removes the working folder.
  EXPECT_EQ(call(commands::release_capturon, "release_capturon", id_args(id)).value(), "null");
  EXPECT_FALSE(fs::exists(folder_of(id)));
}

// Working folders that a program's end left behind: offered when they hold sound and are not the
// running recording's, exported by the real capture program, read back and removed.
TEST_F(RecordingCommands, InterruptedRecordingsAreOfferedRecoveredAndRemoved) {
  install(CAPTURON_PATH);
  const std::string cut_off = "1765000000000000001", silent = "1765000000000000002",
                    running = "1765000000000000003", unopened = "1765000000000000004";
  // Three folders hold a system source: 1 s of sound, 0 s, and 1 s belonging to the running
  // recording.
  for (const auto& [id, seconds] : {std::pair{cut_off, 1.0}, {silent, 0.0}, {running, 1.0}}) {
    fs::create_directories(folder_of(id));
    capturon::testing::write_signal(folder_of(id) / "system.caf", {{seconds, 440, 0.5}});
  }
  fs::create_directories(folder_of(unopened));
  // A folder with only "ready" holds no sound. The non-numeric folder "notizen" holds a source but
  // is not a recording id.
  write_text(folder_of(unopened) / "ready", "");
  fs::create_directories(app.data() / kCapturonRuntimeFolder / "notizen");
  write_text(app.data() / kCapturonRuntimeFolder / "notizen" / "system.caf", "x");
  (**state.session.lock()) = CapturonSession{running, folder_of(running), std::nullopt, {}, false};

  auto listed = call(commands::interrupted_recordings, "interrupted_recordings", "{}");
  ASSERT_TRUE(listed) << listed.error();
  // Only the cut-off and the silent folders are listed, each with a start time.
  EXPECT_EQ(nlohmann::json::parse(listed.value()),
            nlohmann::json::parse(R"([{"id":"1765000000000000001","startedAt":1765000000000},)"
                                  R"({"id":"1765000000000000002","startedAt":1765000000000}])"));

  // Never a path of the page's choosing, never the running recording.
  for (const std::string& id : {std::string("../1765000000000000001"), std::string(""),
                               std::string("notizen"), running, std::string("42")}) {
    auto refused = call(commands::recover_capturon, "recover_capturon", id_args(id));
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(), kNoInterruptedRecordingText) << id;
    EXPECT_EQ(
        call(commands::remove_recovered_capturon, "remove_recovered_capturon", id_args(id)).value(),
        "null");
  }
  EXPECT_TRUE(fs::exists(folder_of(running) / "system.caf"));

  // The real program exports the cut-off recording. The answer gives its size and its length in
  // seconds.
  auto recovered = call(commands::recover_capturon, "recover_capturon", id_args(cut_off));
  ASSERT_TRUE(recovered) << recovered.error();
  const fs::path session = folder_of(cut_off) / "session.m4a";
  const auto answer = nlohmann::json::parse(recovered.value());
  EXPECT_EQ(answer.at("size").get<std::uint64_t>(), fs::file_size(session));
  EXPECT_NEAR(answer.at("seconds").get<double>(), 1.0, 0.001);
  std::string whole;
  for (std::uint64_t offset = 0;; offset += kReadPieceBytes) {
    auto piece = call(commands::read_recovered_capturon, "read_recovered_capturon",
                      id_args(cut_off, "\"offset\":" + std::to_string(offset) + ","));
    ASSERT_TRUE(piece) << piece.error();
    const auto bytes = nlohmann::json::parse(piece.value()).get<std::vector<std::uint8_t>>();
    if (bytes.empty()) break;
    whole.append(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(whole, read_text(session));
  EXPECT_NEAR(capturon::testing::probe_duration(session), 1.0, 0.1);
  // After the store, removing the recording deletes its folder.
  EXPECT_EQ(call(commands::remove_recovered_capturon, "remove_recovered_capturon", id_args(cut_off))
                .value(),
            "null");
  EXPECT_FALSE(fs::exists(folder_of(cut_off)));

  // Not a frame recorded: nothing to offer, nothing to keep.
  EXPECT_EQ(call(commands::recover_capturon, "recover_capturon", id_args(silent)).value(), "null");
  EXPECT_FALSE(fs::exists(folder_of(silent)));
}

TEST_F(RecordingCommands, PowerStateOnlyChecksItsArgument) {
  EXPECT_EQ(
      call(commands::set_recording_power_state, "set_recording_power_state", R"({"active":true})")
          .value(),
      "null");
  auto wrong =
      call(commands::set_recording_power_state, "set_recording_power_state", R"({"active":1})");
  ASSERT_FALSE(wrong);
  // `rfind` at position 0 only checks that the error starts with the given text.
  EXPECT_EQ(wrong.error().rfind("invalid args `active` for command `set_recording_power_state`", 0),
            0u);
}

}  // namespace
}  // namespace tavrino
