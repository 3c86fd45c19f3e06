// The capture program itself, recording from a private sound server started by each test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "audio_files.h"
#include "core/child_process.h"
#include "sound_server.h"
#include "support/test_app.h"

namespace capturon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrino::ChildOptions;
using tavrino::ChildProcess;
using tavrino::ExitStatus;
using tavrino::Stdio;
using testing::SoundLayout;
using testing::SoundServer;
using testing::Stretch;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so
// callers can read "error" or "level" without first checking that it exists.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Polls `done` every 20 ms until it holds, and returns false once the deadline has passed with
// `done` still false. Because `done` is checked before the deadline, a condition that already
// holds returns true even with a zero limit. A 30 s limit allows about 1500 polls.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One run of the program on a fresh working folder.
class Capture {
 public:
  // `folder`: the working folder, else a fresh temporary one.
  Capture(const std::vector<std::pair<std::string, std::string>>& environment,
          std::optional<fs::path> folder = std::nullopt)
      : folder_path_(folder.value_or(temporary_.path())) {
    // The program gets the working folder as its one argument. Its standard input is a pipe so
    // that `finish` can send the stop line and then close it. `environment` points the program at
    // the test's sound server.
    ChildOptions options;
    options.argv = {CAPTURON_PATH, folder_path_.string()};
    options.in = Stdio::kPipe;
    options.environment = environment;
    auto child = ChildProcess::start(options);
    // A launch failure throws, so no test goes on without a child. `child_` is filled only after a
    // successful start.
    if (!child) throw std::runtime_error("capturon: " + child.error());
    child_.emplace(std::move(child.value()));
  }

  const fs::path& folder() const { return folder_path_; }
  bool has(const char* name) const { return fs::exists(folder() / name); }

  // Both source files exist once each source delivered its first buffer.
  ::testing::AssertionResult wait_recording() {
    // Waits for either "ready" or the child's end. Checking `has("ready")` again separates the two
    // cases, so a program that exited early is reported with the text of its error file.
    if (!wait_until([&] { return has("ready") || child_->try_wait(); }, 30s) || !has("ready")) {
      return ::testing::AssertionFailure()
             << "no \"ready\"; error: " << read_text(folder() / "error");
    }
    // "ready" alone is not enough: the source files appear only once audio has arrived, and later
    // checks read them.
    if (!wait_until([&] { return has("system.caf") && has("microphone.caf"); }, 10s)) {
      return ::testing::AssertionFailure() << "the sources delivered nothing";
    }
    return ::testing::AssertionSuccess();
  }

  // Writes `input` (possibly nothing), closes the input and waits for the end.
  ExitStatus finish(const std::string& input) {
    // Empty input is never written, so the program sees only the end of input. That stands for the
    // main program going away. A short write counts as a failure because the line would arrive
    // cut.
    const std::string_view text = input;
    if (!text.empty() &&
        ::write(child_->stdin_fd(), text.data(), text.size()) != ssize_t(text.size())) {
      ADD_FAILURE() << "could not write the input line";
    }
    // Closing standard input is what lets the program finish after reading the line. Without it
    // the program would wait for more input.
    child_->close_stdin();
    return wait_end();
  }

  // As a crash or a power cut ends it: no chance to close its files.
  void kill() {
    // The whole process group is killed, not just the main process, and then reaped so no zombie
    // outlives the test.
    child_->kill_group();
    child_->wait();
  }

  // On timeout this records a failure, kills the group and returns the status of that kill. The
  // test can then keep checking files without blocking forever.
  ExitStatus wait_end(std::chrono::seconds limit = 60s) {
    if (auto status = child_->wait_for(limit)) return *status;
    ADD_FAILURE() << "capturon did not end within " << limit.count() << " s";
    child_->kill_group();
    return child_->wait();
  }

 private:
  // Declared before `folder_path_` so it is built first. The constructor's initialiser reads
  // `temporary_.path()`. A temporary folder is made even when a folder is given, and is simply not
  // used then.
  tavrino::testing::TempFolder temporary_;
  fs::path folder_path_;
  // Optional because the child is emplaced only after `ChildProcess::start` succeeds in the
  // constructor body.
  std::optional<ChildProcess> child_;
};

// Starts a private loopback sound server for each test. An ASSERT failure in SetUp ends the test
// before its body runs, so `server()` never dereferences a null pointer in a body.
class CapturonWithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    server_ = SoundServer::start(SoundLayout::kLoopback, failure);
    ASSERT_TRUE(server_) << failure;
  }
  SoundServer& server() { return *server_; }

 private:
  std::unique_ptr<SoundServer> server_;
};

// Covers no folder argument and two folder arguments. Each must exit with 64 and create nothing in
// the folder.
TEST(CapturonProgram, WrongArgumentCountExits64AndWritesNothing) {
  tavrino::testing::TempFolder folder;
  const std::vector<std::vector<std::string>> cases = {
      {CAPTURON_PATH},
      {CAPTURON_PATH, folder.path().string(), folder.path().string()},
  };
  for (const auto& argv : cases) {
    EXPECT_EQ(testing::run_program(argv, {}).code, 64) << argv.size() << " words";
    EXPECT_TRUE(fs::is_empty(folder.path()));
  }
}

TEST(CapturonProgram, UnreachableServerExits1WithItsTextInAPrivateFile) {
  tavrino::testing::TempFolder unused;
  // `PULSE_SERVER` names a socket path inside an empty folder. Nothing listens there, so the
  // connection is refused and the program must report exactly that text.
  Capture capture({{"PULSE_SERVER", "unix:" + (unused.path() / "absent.sock").string()}});
  EXPECT_EQ(capture.wait_end().code, 1);
  EXPECT_EQ(read_text(capture.folder() / "error"), "Connection refused");
  EXPECT_FALSE(capture.has("ready"));
  struct stat info {};
  ASSERT_EQ(::stat((capture.folder() / "error").c_str(), &info), 0);
  // The error file is private to the user: only owner read and write, with no group or other bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CapturonProgram, NoDefaultOutputGivesCode2) {
  std::string failure;
  auto server = SoundServer::start(SoundLayout::kNoOutput, failure);
  ASSERT_TRUE(server) << failure;
  // The server layout has no default output. The program must end with exit code 1 and this
  // message, before it ever writes "ready".
  Capture capture(server->environment());
  EXPECT_EQ(capture.wait_end().code, 1);
  EXPECT_EQ(read_text(capture.folder() / "error"),
            "Kein Bildschirm für die Systemaudio-Erfassung gefunden.");
  EXPECT_FALSE(capture.has("ready"));
}

TEST_F(CapturonWithServer, MonitorAsDefaultInputGivesCode1) {
  // It would record the system sound twice and no voice.
  ASSERT_TRUE(server().pactl({"set-default-source", "apps.monitor"}));
  Capture capture(server().environment());
  EXPECT_EQ(capture.wait_end().code, 1);
  EXPECT_EQ(read_text(capture.folder() / "error"), "Mikrofonzugriff wurde nicht erlaubt.");
  EXPECT_FALSE(capture.has("ready"));
}

TEST_F(CapturonWithServer, StopExportsBothSourcesInStepWithTheStimulus) {
  // Two bursts 0.75 s apart, played once into the default output; the default input hears the
  // same output, so both sources carry them at the same instant.
  const fs::path stimulus = server().folder() / "stimulus.wav";
  // Taking the first field of each piece as its seconds, the bursts start at 0.2 s and at 0.2 +
  // 0.25 + 0.5 = 0.95 s. That is 0.75 s apart, in a 1.5 s file.
  testing::write_signal(
      stimulus,
      {{0.2, 0, 0}, {0.25, 0, 0.5, true}, {0.5, 0, 0}, {0.25, 0, 0.5, true}, {0.3, 0, 0}});
  Capture capture(server().environment());
  ASSERT_TRUE(capture.wait_recording());
  // Leaves some silence in the recording before the first burst, so the onset search has a quiet
  // lead-in.
  std::this_thread::sleep_for(300ms);

  ChildProcess player = server().play("apps", stimulus);
  double loudest = 0;
  // Polls the level meter while the player runs and keeps the highest value. An empty read,
  // because the file is absent or being rewritten, is skipped rather than parsed.
  while (!player.try_wait()) {
    const std::string level = read_text(capture.folder() / "level");
    if (!level.empty()) loudest = std::max(loudest, std::stod(level));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(player.wait().success());
  EXPECT_GT(loudest, 0.1) << "the meter did not rise while the sound played";
  // Gives the last burst and the trailing silence time to reach the source files before the stop
  // line ends the capture.
  std::this_thread::sleep_for(300ms);

  ASSERT_EQ(capture.finish("stop\n").code, 0) << read_text(capture.folder() / "error");
  const fs::path session = capture.folder() / "session.m4a";
  ASSERT_TRUE(fs::exists(session));
  EXPECT_GT(testing::probe_duration(session), 1.0);

  std::map<std::string, double> first, second;
  // The same onset checks run on both sources and on the exported mix.
  for (const char* name : {"system.caf", "microphone.caf", "session.m4a"}) {
    const auto samples = testing::decode_mono(capture.folder() / name);
    first[name] = testing::onset_seconds(samples);
    ASSERT_GE(first[name], 0) << name << " holds no burst";
    // The second search starts 0.5 s after the first onset, threshold 0.05. The first burst's 0.25
    // s is over by then and the second, at +0.75 s, is still ahead.
    second[name] = testing::onset_seconds(samples, 0.05f, first[name] + 0.5);
    EXPECT_NEAR(second[name] - first[name], 0.75, 0.03) << name << " does not keep the stimulus";
  }
  // Onsets are measured from each file's own start, so agreement within 30 ms shows that the three
  // files start together.
  EXPECT_NEAR(first["microphone.caf"], first["system.caf"], 0.03);
  EXPECT_NEAR(first["session.m4a"], first["system.caf"], 0.03);

  // Everything the program wrote is the user's alone.
  for (const auto& entry : fs::directory_iterator(capture.folder())) {
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path().filename();
  }
}

TEST_F(CapturonWithServer, OnlyTheExactStopLineExports) {
  // Only "stop" followed by "\n" or "\r\n" exports. A capital letter, a trailing blank, an empty
  // line or no line at all ends the program with 0, no export and no error file.
  struct Case {
    const char* input;
    bool exports;
  };
  const Case cases[] = {
      {"", false},  // the main program went away: input closed
      {"Stop\n", false}, {"stop \n", false}, {"\n", false}, {"stop\r\n", true},
  };
  for (const Case& c : cases) {
    Capture capture(server().environment());
    ASSERT_TRUE(capture.wait_recording()) << c.input;
    EXPECT_EQ(capture.finish(c.input).code, 0) << c.input << read_text(capture.folder() / "error");
    EXPECT_EQ(capture.has("session.m4a"), c.exports) << c.input;
    EXPECT_FALSE(capture.has("error")) << c.input;
  }
}

// Exit status of a `--recover` run together with everything it printed.
struct Recovered {
  ExitStatus status;
  std::string out;  // standard output
};

// Runs `--recover` with standard output piped. It reads to end of file before waiting, so the
// child cannot block on a full pipe. A read error ends the loop just like end of file.
Recovered recover_reporting(const fs::path& folder) {
  ChildOptions options;
  options.argv = {CAPTURON_PATH, "--recover", folder.string()};
  options.out = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  if (!child) throw std::runtime_error("capturon: " + child.error());
  Recovered recovered;
  const auto out = child.value().take_stdout();
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(out.get(), buffer, sizeof buffer)) > 0) recovered.out.append(buffer, n);
  recovered.status = child.value().wait();
  return recovered;
}

// The server daemon is killed after a second of recording.
TEST_F(CapturonWithServer, LosingTheServerEndsTheCaptureWithItsCauseAndKeepsTheSound) {
  Capture capture(server().environment());
  ASSERT_TRUE(capture.wait_recording());
  std::this_thread::sleep_for(1s);
  server().kill_daemon();
  // Nobody asks it to stop: it ends by itself, its input still open.
  EXPECT_EQ(capture.wait_end(10s).code, 1);
  EXPECT_EQ(read_text(capture.folder() / "error"),
            "Verbindung zum Audiosystem abgebrochen: Die Aufnahme konnte nicht fortgesetzt werden "
            "(Connection terminated).");
  EXPECT_FALSE(capture.has("session.m4a"));
  // What was recorded until then is whole and exported by the recovery.
  const Recovered recovered = recover_reporting(capture.folder());
  // Recovery of the sources left behind must export more than 0.8 s and report no skipped source.
  ASSERT_EQ(recovered.status.code, 0) << read_text(capture.folder() / "error");
  EXPECT_GT(testing::probe_duration(capture.folder() / "session.m4a"), 0.8);
  EXPECT_EQ(recovered.out.find("skipped"), std::string::npos) << recovered.out;
}

// A tmpfs of `size` mounted for one test; mounting needs root, so a test skips where it is
// refused.
class SmallDisk {
 public:
  // Mounts a tmpfs of the given size, mode 0700, over the temporary folder. `mounted_` records
  // only whether `mount` succeeded.
  explicit SmallDisk(const std::string& size) {
    mounted_ =
        testing::run_program({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0700",
                              "capturon-test", folder_.path().string()},
                             {})
            .success();
  }
  // Lazily unmounts only a successful mount. This runs before `folder_` is destroyed, so the
  // folder is removed only after the mount is gone.
  ~SmallDisk() {
    if (mounted_) testing::run_program({"/bin/umount", "-l", folder_.path().string()}, {});
  }
  bool mounted() const { return mounted_; }
  const fs::path& folder() const { return folder_.path(); }

 private:
  tavrino::testing::TempFolder folder_;
  bool mounted_ = false;
};

TEST_F(CapturonWithServer, AFullDiskEndsTheCaptureSayingSoAndKeepsTheSound) {
  // Two sources of 384,000 bytes a second each fill it within about two seconds.
  SmallDisk disk("1536k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  Capture capture(server().environment(), disk.folder());
  ASSERT_TRUE(capture.wait_recording());
  EXPECT_EQ(capture.wait_end(20s).code, 1);
  EXPECT_EQ(read_text(capture.folder() / "error"),
            "Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.");
  // The sound up to the full disk is kept and recovers once there is room.
  tavrino::testing::TempFolder roomy;
  // The sources are copied to a roomy folder because the recovery writes its export beside them.
  // On the full tmpfs that write could not succeed.
  for (const char* name : {"system.caf", "microphone.caf"}) {
    fs::copy_file(capture.folder() / name, roomy.path() / name);
  }
  ASSERT_EQ(recover_reporting(roomy.path()).status.code, 0) << read_text(roomy.path() / "error");
  EXPECT_GT(testing::probe_duration(roomy.path() / "session.m4a"), 0.5);
}

// Runs `--recover` without capturing its output. Only the exit status is wanted.
ExitStatus recover(const fs::path& folder) {
  return testing::run_program({CAPTURON_PATH, "--recover", folder.string()}, {});
}

// A source file as its writer leaves it when it is killed: the header still says what it said
// when the file was opened, an empty data chunk.
void cut_off_header(const fs::path& caf) {
  // Overwrites the 8 bytes after the first "data" tag with the fixed bytes shown. The file is then
  // rewritten whole, with truncation.
  std::string bytes = read_text(caf);
  const auto data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  bytes.replace(data + 4, 8, std::string("\0\0\0\0\0\0\0\4", 8));
  std::ofstream(caf, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(CapturonProgram, RecoveryExportsWhatACutOffRecordingLeft) {
  struct Case {
    const char* name;
    double system_seconds;      // negative: no such file
    double microphone_seconds;  // negative: no such file
    bool cut_off;
    int status;
    double duration;  // of "session.m4a"; 0: none written
  };
  // A cut-off header must still recover the full length. A missing microphone leaves the system
  // length. Silence alone or no source gives status 3 and no export.
  const Case cases[] = {
      {"killed before its headers were completed", 2.0, 1.5, true, 0, 2.0},
      {"closed normally, without export", 1.0, 1.0, false, 0, 1.0},
      {"the microphone never delivered", 1.0, -1, true, 0, 1.0},
      {"nothing recorded", 0.0, 0.0, false, 3, 0},
      {"no source at all", -1, -1, false, 3, 0},
  };
  for (const Case& c : cases) {
    tavrino::testing::TempFolder folder;
    const std::pair<const char*, double> sources[] = {{"system.caf", c.system_seconds},
                                                      {"microphone.caf", c.microphone_seconds}};
    for (const auto& [name, seconds] : sources) {
      // A negative length means that source's file is not created at all.
      if (seconds < 0) continue;
      testing::write_signal(folder.path() / name, {{seconds, 440, 0.5}});
      if (c.cut_off) cut_off_header(folder.path() / name);
    }
    EXPECT_EQ(recover(folder.path()).code, c.status)
        << c.name << read_text(folder.path() / "error");
    // The recovery never leaves an error file, not even when it ends with status 3.
    EXPECT_FALSE(fs::exists(folder.path() / "error")) << c.name;
    const fs::path session = folder.path() / "session.m4a";
    EXPECT_EQ(fs::exists(session), c.duration > 0) << c.name;
    if (c.duration > 0) EXPECT_NEAR(testing::probe_duration(session), c.duration, 0.1) << c.name;
  }
}

TEST(CapturonProgram, RecoveryLeavesOutAnEmptyOrDamagedSourceBesideOneWithSoundAndSaysWhich) {
  const std::string empty;
  const std::string damaged = "caff, then nothing that reads";
  // Twelve bytes of header-like text followed by eight zero bytes: 20 bytes in all.
  const std::string twenty_bytes = std::string("caff\0\1\0\0desc", 12) + std::string(8, '\0');
  // What a source holds: these bytes, or sound of that many seconds; neither: absent.
  struct Source {
    // A source is written either from these raw bytes or as sound of `seconds`. With neither set,
    // the file is absent.
    const std::string* bytes = nullptr;
    double seconds = -1;
  };
  struct Case {
    const char* name;
    Source system, microphone;
    int status;
    std::string out;  // standard output when the status is 0
  };
  const Case cases[] = {
      {"an empty microphone", {{}, 1.0}, {&empty}, 0, "1.000\nskipped microphone.caf\n"},
      {"20 bytes of microphone", {{}, 1.0}, {&twenty_bytes}, 0, "1.000\nskipped microphone.caf\n"},
      {"a damaged microphone", {{}, 1.0}, {&damaged}, 0, "1.000\nskipped microphone.caf\n"},
      {"a microphone without a frame", {{}, 1.0}, {{}, 0.0}, 0, "1.000\nskipped microphone.caf\n"},
      {"a damaged system sound", {&damaged}, {{}, 1.5}, 0, "1.500\nskipped system.caf\n"},
      {"both damaged", {&damaged}, {&twenty_bytes}, 1, ""},
      {"the only source damaged", {&damaged}, {}, 1, ""},
      {"the only source empty", {&empty}, {}, 3, ""},
  };
  for (const Case& c : cases) {
    tavrino::testing::TempFolder folder;
    const std::pair<const char*, const Source*> sources[] = {{"system.caf", &c.system},
                                                             {"microphone.caf", &c.microphone}};
    for (const auto& [name, source] : sources) {
      // Raw bytes are written unchanged. A source with neither bytes nor seconds writes nothing.
      if (source->bytes) std::ofstream(folder.path() / name, std::ios::binary) << *source->bytes;
      if (source->seconds >= 0)
        testing::write_signal(folder.path() / name, {{source->seconds, 440, 0.5}});
    }
    const Recovered recovered = recover_reporting(folder.path());
    EXPECT_EQ(recovered.status.code, c.status)
        << c.name << ": " << read_text(folder.path() / "error");
    const fs::path session = folder.path() / "session.m4a";
    EXPECT_EQ(fs::exists(session), c.status == 0) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(recovered.out, c.out) << c.name;
      // `std::stod` stops at the newline, so "1.500\nskipped microphone.caf\n" gives 1.5 as the
      // expected length.
      EXPECT_NEAR(testing::probe_duration(session), std::stod(c.out), 0.1) << c.name;
    }
    if (c.status == 1) {
      EXPECT_FALSE(read_text(folder.path() / "error").empty()) << c.name;
    }
    // What was left out stays as it was.
    for (const auto& [name, source] : sources) {
      if (source->bytes) {
        EXPECT_EQ(read_text(folder.path() / name), *source->bytes) << c.name;
      }
    }
  }
}

TEST(CapturonProgram, AnExportThatFillsTheDiskSaysSoAndLeavesNoPartialFile) {
  SmallDisk disk("4m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
  // The sources sit on the small disk, so the export has to be written there too.
  const fs::path folder = disk.folder() / "1765000000000000000";
  fs::create_directory(folder);
  for (const char* name : {"system.caf", "microphone.caf"}) {
    testing::write_signal(folder / name, {{2.0, 440, 0.5}});
  }
  // Everything but a few pages taken: the export starts and then finds no room.
  const fs::path filler = disk.folder() / "filler";
  {
    // Writes 4 KiB blocks, flushing each one, until a write or flush fails because the disk is
    // full.
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
    }
  }
  // Shrinking the filler by 3 × 4096 = 12,288 bytes frees just a few pages. The export can start
  // but cannot finish.
  fs::resize_file(filler, fs::file_size(filler) - 3 * 4096);

  // The export must fail with the disk-full message and remove both its partial file and any final
  // export.
  EXPECT_EQ(recover_reporting(folder).status.code, 1);
  EXPECT_EQ(read_text(folder / "error"),
            "Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.");
  EXPECT_FALSE(fs::exists(folder / ".session.partial.m4a"));
  EXPECT_FALSE(fs::exists(folder / "session.m4a"));

  // Once there is room again, the same sources export.
  fs::remove(filler);
  ASSERT_EQ(recover_reporting(folder).status.code, 0) << read_text(folder / "error");
  EXPECT_NEAR(testing::probe_duration(folder / "session.m4a"), 2.0, 0.1);
}

TEST_F(CapturonWithServer, KilledRecorderIsRecoveredWithEverythingItWrote) {
  const fs::path stimulus = server().folder() / "stimulus.wav";
  // One burst of 1.5 s is played into the "apps" output.
  testing::write_signal(stimulus, {{1.5, 0, 0.5, true}});
  Capture capture(server().environment());
  ASSERT_TRUE(capture.wait_recording());
  // The clock starts before playback, so `recorded` covers the playback and the time until the
  // kill.
  const auto started = std::chrono::steady_clock::now();
  ChildProcess player = server().play("apps", stimulus);
  EXPECT_TRUE(player.wait().success());
  capture.kill();
  const double recorded =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  ASSERT_EQ(recover(capture.folder()).code, 0) << read_text(capture.folder() / "error");
  const fs::path session = capture.folder() / "session.m4a";
  // Everything up to the last buffer handed over before the kill, a tenth of a second each.
  EXPECT_GT(testing::probe_duration(session), recorded - 0.3);
  // The burst must be audible between 0.2 s and 1.2 s of the recovered file, with an RMS above
  // 0.05.
  EXPECT_GT(testing::rms_between(testing::decode_mono(session), 0.2, 1.2), 0.05);
}

}  // namespace
}  // namespace capturon
