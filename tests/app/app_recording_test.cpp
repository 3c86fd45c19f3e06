// Recordings in a real run: a played test tone reaches the page through the sound server, is
// recorded (microphone in the page, or the native session capture), stored encrypted and
// processed by the engine with its stand-in programs, whose speech tool names the tone it hears.
// A wrong sample count or rate in the recording would shift the tone it names.
//
// A session recording cut off by the program's end (killed, or its window closed) is brought
// back after the next unlock: stored encrypted, offered among the waiting recordings, and its
// clear working files removed once it is stored. So is a stopped one whose store failed before
// the program ended: its working files stay until a store has it.
//
// A session whose capture ends on its own (the sound server goes away) is stopped by the page
// within seconds, with the cause, and what it recorded is stored and offered at once. A
// recovery is offered exactly once and stored once whatever moment the program ended, and the
// start screen shows what waits and a recovery while it runs.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app_under_test.h"
#include "app/stored_workspace.h"
#include "app/x11_windows.h"
#include "capturon/audio_files.h"
#include "capturon/sound_server.h"
#include "core/unique_fd.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using capturon::testing::SoundLayout;
using capturon::testing::SoundServer;
using capturon::testing::Stretch;
using Clock = std::chrono::steady_clock;

const std::string kPassword = "korrekt-pferd-12";

// The stand-in engine programs in the program's resource folder and both models "installed".
void install_engine(const AppUnderTest& app) {
  const fs::path engine = app.engine_folder();
  fs::create_directories(engine);
  const std::pair<const char*, const char*> programs[] = {
      {TAVRINO_TEST_AFCONVERT, "afconvert"},
      {TAVRINO_TEST_TRANSCRIBE_CLI, "transcribe-cli"},
      {TAVRINO_TEST_LLAMA_SERVER, "llama-server"},
      {TAVRINO_TEST_CAPTURON, "capturon"},
  };
  for (const auto& [from, name] : programs)
    fs::copy_file(from, engine / name, fs::copy_options::overwrite_existing);
  const std::pair<const char*, const char*> models[] = {
      {"parakeet-tdt-0-6b-v3", "parakeet-tdt-0.6b-v3-Q4_K_M.gguf"},
      {"lfm2-5-24b-a2b-ud-iq3-xxs", "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf"},
  };
  for (const auto& [id, file] : models) {
    fs::create_directories(app.data_folder() / "models" / id);
    std::ofstream(app.data_folder() / "models" / id / file) << "GGUF stand-in";
  }
}

// Waits until the element's text holds `expected`; the last text seen otherwise.
std::string wait_for_text(WebDriverSession& page, const std::string& css,
                          const std::string& expected, std::chrono::seconds limit = 90s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    const nlohmann::json text = page.execute(
        "const element = document.querySelector(arguments[0]); return element ? "
        "element.textContent : '';",
        nlohmann::json::array({css}));
    seen = text.is_string() ? text.get<std::string>() : "";
    if (seen.find(expected) != std::string::npos) return seen;
    std::this_thread::sleep_for(200ms);
  }
  return seen;
}

// The stored recordings: name and first bytes of every file in the audio folder.
std::vector<std::pair<std::string, std::string>> stored_audio(const AppUnderTest& app) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app.data_folder() / "audio", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    files.emplace_back(entry.path().filename().string(), head);
  }
  return files;
}

// Kills the program the moment a file event of `mask` names an entry of `folder` that `matches`,
// from a thread of its own, while the test goes on driving the page. kill() has not happened
// when done() answers false after `limit`.
class KillOnFileEvent {
 public:
  template <typename Matches>
  KillOnFileEvent(const fs::path& folder, std::uint32_t mask, pid_t program, Matches matches)
      : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    watching_ = watch_.valid() && ::inotify_add_watch(watch_.get(), folder.c_str(), mask) >= 0;
    if (!watching_) return;
    thread_ = std::thread([this, program, matches] {
      alignas(inotify_event) char events[4096];
      const auto deadline = Clock::now() + 120s;
      while (Clock::now() < deadline) {
        pollfd ready{watch_.get(), POLLIN, 0};
        if (::poll(&ready, 1, 200) != 1) continue;
        const ssize_t length = ::read(watch_.get(), events, sizeof events);
        for (ssize_t at = 0; at < length;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          at += ssize_t(sizeof(inotify_event) + event->len);
          if (event->len == 0 || !matches(std::string(event->name))) continue;
          ::kill(program, SIGKILL);
          killed_ = true;
          return;
        }
      }
    });
  }
  ~KillOnFileEvent() {
    if (thread_.joinable()) thread_.join();
  }
  bool watching() const { return watching_; }
  bool done() {
    if (thread_.joinable()) thread_.join();
    return killed_;
  }

 private:
  UniqueFd watch_;
  bool watching_ = false;
  std::atomic<bool> killed_ = false;
  std::thread thread_;
};

// A session stopped as usual, with the program killed at a moment of its hand-over: after the
// restart and unlock it waits exactly once, with one encrypted copy that holds its sound.
enum class HandOverEnd { kEncryptedFileAppears, kWorkingFolderGoes };

class AppRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    sound = SoundServer::start(SoundLayout::kLoopback, failure);
    ASSERT_TRUE(sound) << failure;
    tone = sound->folder() / "tone.wav";
    app.emplace(sound->environment());
    install_engine(*app);
    app->skip_onboarding();
    app->set_up_vault(kPassword);
    app->page().click("[data-action=\"new\"]");
    app->page().wait_for("[data-action=\"record-audio\"]");
  }

  // Plays the tone into the default output and waits until it has been played. The speech
  // stand-in measures the middle half of a piece, so the tone is long enough to fill the middle
  // half of the recording around it.
  void play_tone(double frequency) {
    capturon::testing::write_signal(tone, {{8.0, frequency, 0.5}});
    ChildProcess player = sound->play("apps", tone);
    ASSERT_TRUE(player.wait_for(30s).has_value());
  }

  // The stand-in names the tone to the nearest 10 Hz; a recording at a wrong rate names another
  // (44.1 kHz taken as 48 kHz turns 440 Hz into 404 Hz).
  void process_and_expect(int hertz) {
    const std::string heard = "ton " + std::to_string(hertz);
    WebDriverSession& page = app->page();
    page.wait_for("[data-pending-file]");
    page.click("[data-action=\"process-uploads\"]");
    page.wait_for("[data-detail-view]");
    EXPECT_NE(wait_for_text(page, "[data-session-status]", "Verarbeitung abgeschlossen")
                  .find("abgeschlossen"),
              std::string::npos);
    page.click("[data-tab=\"transcript\"]");
    const std::string transcript = wait_for_text(page, "[data-document-panel]", heard, 10s);
    EXPECT_NE(transcript.find(heard), std::string::npos) << transcript;
  }

  // Noise, not a tone: both sources hear it, and two copies a fraction of a millisecond apart
  // keep the loudness of noise in the mix where a tone could cancel itself.
  void play_noise(double seconds) {
    capturon::testing::write_signal(tone, {{seconds, 0, 0.5, true}});
    ChildProcess player = sound->play("apps", tone);
    ASSERT_TRUE(player.wait_for(30s).has_value());
  }

  // Starts a session recording and answers when the page shows it running.
  Clock::time_point start_session_recording() {
    WebDriverSession& page = app->page();
    page.click("[data-action=\"record-video\"]");
    page.click("#tavrino-confirmation .primary-button");
    page.wait_for("[data-recording-panel]");
    return Clock::now();
  }

  void unlock() {
    WebDriverSession& page = app->page();
    page.wait_for("[data-gate-screen=\"unlock\"]");
    watch_for("[data-recovery-running]");
    page.type("#vault-password", kPassword);
    page.click("[data-gate-submit]");
    page.wait_for(".app-shell");
  }

  // Notes whether an element matching `css` is ever drawn from now on, however briefly (a short
  // recording's export is over in a moment); seen() answers it.
  void watch_for(const std::string& css) {
    app->page().execute(
        "const css = arguments[0]; window.__seen = window.__seen || {}; window.__seen[css] = false;"
        "const look = () => { if (document.querySelector(css)) window.__seen[css] = true; };"
        "new MutationObserver(look).observe(document, {subtree: true, childList: true}); look();",
        nlohmann::json::array({css}));
  }

  bool seen(const std::string& css) {
    const nlohmann::json answer =
        app->page().execute("return Boolean(window.__seen && window.__seen[arguments[0]]);",
                            nlohmann::json::array({css}));
    return answer.is_boolean() && answer.get<bool>();
  }

  fs::path capture_folders() const { return app->data_folder() / "capturon-runtime"; }

  // The one working folder the cut-off recording left, with its sound in it.
  void expect_left_behind() {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(capture_folders())) left.push_back(entry);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_GT(fs::file_size(left[0] / "system.caf"), 4096u);
    EXPECT_EQ(fs::status(left[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  }

  // A session recorded and stopped while every store fails, as on a full disk (a file stands
  // where the encrypted recordings go; the caller removes it): the page says so and the working
  // folder stays. Gives the recorded length in seconds.
  double record_session_whose_store_fails(const fs::path& audio) {
    fs::remove_all(audio);
    std::ofstream(audio) << "kein Ordner";
    const auto started = start_session_recording();
    play_noise(4.0);
    WebDriverSession& page = app->page();
    page.click("[data-action=\"stop-recording\"]");
    const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string note =
        wait_for_text(page, "[data-capture-error]", "nicht verschlüsselt gespeichert", 60s);
    EXPECT_NE(note.find("nicht verschlüsselt gespeichert"), std::string::npos) << note;
    expect_left_behind();
    return recorded;
  }

  // A session recording of noise cut off by killing the program: `recorded` gets its length in
  // seconds. The capture program then sees its input end and closes its files without export.
  void record_session_cut_off_by_a_kill(double& recorded) {
    const auto started = start_session_recording();
    play_noise(4.0);
    ASSERT_EQ(::kill(app->program_pid(), SIGKILL), 0);
    recorded = std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(2s);
  }

  // After the restart and unlock: told, offered, stored encrypted with about `seconds` of the
  // noise played, and no clear working file left.
  // The start screen shows the waiting recording with the way to process it, not the welcome
  // of an empty workspace, and the recovery was shown while it ran.
  // `exported`: the recovery exports the session now (and is seen running), rather than
  // finding it stored by an earlier run. Answers the notice.
  std::string expect_recovered(double seconds, bool exported = true) {
    WebDriverSession& page = app->page();
    const std::string notice = wait_for_text(page, "[data-toast]", "wurde wiederhergestellt", 60s);
    EXPECT_NE(notice.find("Eine unterbrochene Aufnahme vom "), std::string::npos) << notice;
    if (exported) {
      EXPECT_TRUE(seen("[data-recovery-running]")) << "the recovery was not shown while it ran";
    }
    EXPECT_NE(wait_for_text(page, "[data-pending-files]", "Videositzung ", 10s).find(".m4a"),
              std::string::npos)
        << "the start screen does not show the waiting recording";
    EXPECT_NE(wait_for_text(page, "[data-action=\"process-uploads\"]", "Transkription starten", 2s),
              "");
    EXPECT_EQ(page.execute("return document.querySelectorAll('[data-sidebar-empty], "
                           "[data-empty-state]').length;"),
              0);
    expect_stored_and_offered(seconds);
    return notice;
  }

  // The recording waits on the capture view, stored encrypted with about `seconds` of the noise
  // played, and no clear working file is left.
  void expect_stored_and_offered(double seconds) {
    WebDriverSession& page = app->page();
    page.click("[data-action=\"new\"]");
    EXPECT_NE(wait_for_text(page, "[data-pending-files]", "Videositzung ").find(".m4a"),
              std::string::npos);
    std::error_code ec;
    const auto deadline = Clock::now() + 30s;
    while (!fs::is_empty(capture_folders(), ec) && Clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::is_empty(capture_folders(), ec)) << "clear working files left behind";
    // Offered with its length, as the saved workspace keeps it waiting.
    const auto document = stored_workspace(app->data_folder(), kPassword);
    ASSERT_TRUE(document);
    const auto waiting =
        nlohmann::json::parse(*document).value("pendingRecordings", nlohmann::json());
    ASSERT_EQ(waiting.size(), 1u) << *document;
    const std::string shown = waiting[0].value("duration", "");
    ASSERT_EQ(shown.size(), 5u) << shown;
    EXPECT_NEAR(std::stoi(shown.substr(0, 2)) * 60 + std::stoi(shown.substr(3)), seconds, 1.5);

    const auto stored = stored_audio(*app);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first.find("Videositzung "), 14u) << stored[0].first;
    auto key = workspace_key(app->data_folder(), kPassword);
    ASSERT_TRUE(key);
    const std::string blob = file_text(app->data_folder() / "audio" / stored[0].first);
    auto plain =
        decrypt(key->span(), {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
    ASSERT_TRUE(plain) << plain.error();
    const fs::path m4a = sound->folder() / "recovered.m4a";
    std::ofstream(m4a, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.value().data()),
               std::streamsize(plain.value().size()));
    const double duration = capturon::testing::probe_duration(m4a);
    EXPECT_NEAR(duration, seconds, 1.5);
    const auto samples = capturon::testing::decode_mono(m4a);
    EXPECT_GT(capturon::testing::rms_between(samples, 1.0, 2.5), 0.05) << "no sound in it";
  }

  // Stops a session of noise as usual and kills the program at `end` of its hand-over; after the
  // restart and unlock the session waits once, stored once.
  void stop_session_and_kill_when(HandOverEnd end);

  std::unique_ptr<SoundServer> sound;
  fs::path tone;
  std::optional<AppUnderTest> app;
};

// Whether the process has ended (gone, or a zombie nobody reaped yet).
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(AppRecording, MicrophoneRecordingOfAToneIsProcessedAsThatTone) {
  WebDriverSession& page = app->page();
  page.click("[data-action=\"record-audio\"]");
  page.wait_for("[data-recording-panel]");
  play_tone(440);
  page.click("[data-action=\"stop-recording\"]");
  const std::string name = wait_for_text(page, "[data-pending-files]", ".wav");
  EXPECT_NE(name.find("Aufzeichnung "), std::string::npos) << name;
  process_and_expect(440);
  const auto stored = stored_audio(*app);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].first.find("Aufzeichnung"), std::string::npos) << stored[0].first;
  EXPECT_NE(stored[0].first.rfind(".wav.vault"), std::string::npos) << stored[0].first;
  EXPECT_NE(stored[0].second, "RIFF") << "stored in the clear";
}

TEST_F(AppRecording, SessionRecordingComesBackAsM4aAndIsProcessed) {
  WebDriverSession& page = app->page();
  page.click("[data-action=\"record-video\"]");
  page.click("#tavrino-confirmation .primary-button");
  page.wait_for("[data-recording-panel]");
  play_tone(660);
  watch_for("[data-recording-preparing]");
  page.click("[data-action=\"stop-recording\"]");
  const std::string name = wait_for_text(page, "[data-pending-files]", ".m4a");
  EXPECT_NE(name.find("Videositzung "), std::string::npos) << name;
  EXPECT_TRUE(seen("[data-recording-preparing]")) << "the export at the stop was not announced";
  process_and_expect(660);
  const auto stored = stored_audio(*app);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].first.rfind(".m4a.vault"), std::string::npos) << stored[0].first;
}

TEST_F(AppRecording, SessionCutOffByAKillIsRecoveredAfterTheNextUnlock) {
  double recorded = 0;
  ASSERT_NO_FATAL_FAILURE(record_session_cut_off_by_a_kill(recorded));
  expect_left_behind();
  app->restart();
  unlock();
  expect_recovered(recorded);
}

TEST_F(AppRecording, SessionCutOffByClosingTheWindowIsRecoveredAfterTheNextUnlock) {
  const auto started = start_session_recording();
  play_noise(4.0);
  const pid_t program = app->program_pid();
  ASSERT_TRUE(close_top_level_window(app->display().name(), "Tavrino Lokal"));
  const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
  const auto deadline = Clock::now() + 30s;
  while (!process_ended(program) && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(process_ended(program)) << "the window closed, the program still runs";
  std::this_thread::sleep_for(2s);
  expect_left_behind();
  app->restart();
  unlock();
  expect_recovered(recorded);
}

TEST_F(AppRecording, StoppedSessionWhoseStoreFailedIsRecoveredAfterTheProgramsEnd) {
  const fs::path audio = app->data_folder() / "audio";
  const double recorded = record_session_whose_store_fails(audio);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(::kill(app->program_pid(), SIGKILL), 0);
  fs::remove(audio);
  app->restart();
  unlock();
  expect_recovered(recorded);
}

// The lock reloads the page while the stopped session is not stored: after the unlock it is
// stored and offered (whether the lock or the recovery stored it), and the next session
// recording starts.
TEST_F(AppRecording, StoppedSessionWhoseStoreFailedOutlivesTheLockAndHoldsUpNoNextRecording) {
  const fs::path audio = app->data_folder() / "audio";
  const double recorded = record_session_whose_store_fails(audio);
  ASSERT_FALSE(HasFailure());
  WebDriverSession& page = app->page();
  fs::remove(audio);
  page.click("[data-action=\"toggle-local-menu\"]");
  page.click("[data-action=\"lock-vault\"]");
  unlock();
  expect_stored_and_offered(recorded);
  // Let go from the waiting list, so that the capture view offers to record again.
  page.click("[data-action=\"clear-uploads\"]");
  start_session_recording();
  EXPECT_EQ(wait_for_text(page, "[data-capture-error]", "läuft bereits", 2s), "");
  page.click("[data-action=\"stop-recording\"]");
  EXPECT_NE(wait_for_text(page, "[data-pending-files]", "Videositzung ").find(".m4a"),
            std::string::npos);
  std::error_code ec;
  const auto deadline = Clock::now() + 30s;
  while (!fs::is_empty(capture_folders(), ec) && Clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::is_empty(capture_folders(), ec)) << "the stored recording was not released";
}

TEST_F(AppRecording, DamagedCutOffRecordingIsKeptWithAMessage) {
  const fs::path folder = capture_folders() / "1765000000000000000";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  std::ofstream(folder / "system.caf") << "caff, then no chunk that reads";
  std::ofstream(folder / "microphone.caf") << "nicht einmal ein Kopf";
  WebDriverSession& page = app->page();
  page.click("[data-action=\"toggle-local-menu\"]");
  page.click("[data-action=\"lock-vault\"]");
  unlock();
  const std::string notice = wait_for_text(page, "[data-toast]", "nicht wiederhergestellt", 60s);
  EXPECT_NE(notice.find("bleiben erhalten"), std::string::npos) << notice;
  EXPECT_TRUE(stored_audio(*app).empty());
  EXPECT_EQ(file_text(folder / "microphone.caf"), "nicht einmal ein Kopf");
  EXPECT_TRUE(fs::exists(folder / "system.caf"));
}

// The sound server goes away while a session is recorded: the page notices within seconds, stops
// the clock, says so with the cause, and the sound recorded until then is stored and offered at
// once; no clear working file is left.
TEST_F(AppRecording, SessionWhoseCaptureEndsOnItsOwnIsStoppedAndItsSoundOffered) {
  const auto started = start_session_recording();
  play_noise(4.0);
  WebDriverSession& page = app->page();
  watch_for("[data-recovery-running]");
  sound->kill_daemon();
  const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string note =
      wait_for_text(page, "[data-capture-error]", "Die Aufnahme wurde unerwartet beendet: ", 10s);
  EXPECT_NE(note.find("Die Aufnahme wurde unerwartet beendet: "), std::string::npos) << note;
  EXPECT_TRUE(seen("[data-recovery-running]")) << "the export was not announced";
  const std::string saved =
      wait_for_text(page, "[data-capture-error]", "wartet auf die Verarbeitung", 60s);
  EXPECT_NE(saved.find("Das bis dahin Aufgenommene wurde gesichert"), std::string::npos) << saved;
  EXPECT_EQ(page.execute("return document.querySelectorAll('[data-recording-panel]').length;"), 0)
      << "the clock still runs";
  expect_stored_and_offered(recorded);
}

// The program is killed right after the back end stored a recovered session, before the
// workspace that lists it was saved (here the save fails): the notice says it was stored, and
// after the next start it is offered once and stored once.
TEST_F(AppRecording, RecoveryWhoseWorkspaceSaveFailsIsOfferedOnceAndStoredOnce) {
  double recorded = 0;
  ASSERT_NO_FATAL_FAILURE(record_session_cut_off_by_a_kill(recorded));
  expect_left_behind();
  app->restart();
  // A folder where the workspace's part file goes: every save fails.
  const fs::path part = app->data_folder() / "workspace.vault.part";
  fs::create_directories(part);
  unlock();
  WebDriverSession& page = app->page();
  const std::string notice = wait_for_text(page, "[data-toast]", "wiederhergestellt", 60s);
  EXPECT_NE(notice.find("wurde wiederhergestellt und verschlüsselt gespeichert"), std::string::npos)
      << notice;
  EXPECT_EQ(notice.find("konnte nicht wiederhergestellt"), std::string::npos) << notice;
  EXPECT_EQ(stored_audio(*app).size(), 1u);
  expect_left_behind();
  ASSERT_EQ(::kill(app->program_pid(), SIGKILL), 0);
  fs::remove_all(part);
  app->restart();
  unlock();
  expect_recovered(recorded, false);
}

void AppRecording::stop_session_and_kill_when(HandOverEnd end) {
  const bool file = end == HandOverEnd::kEncryptedFileAppears;
  const fs::path audio = app->data_folder() / "audio";
  fs::create_directories(audio);
  fs::permissions(audio, fs::perms::owner_all);
  const auto started = start_session_recording();
  play_noise(4.0);
  const auto stored_name = [](const std::string& name) {
    return name.front() != '.' && name.ends_with(".vault");
  };
  const auto any_name = [](const std::string&) { return true; };
  KillOnFileEvent killer =
      file ? KillOnFileEvent(audio, IN_CREATE | IN_MOVED_TO, app->program_pid(), stored_name)
           : KillOnFileEvent(capture_folders(), IN_DELETE, app->program_pid(), any_name);
  ASSERT_TRUE(killer.watching());
  app->page().click("[data-action=\"stop-recording\"]");
  const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_TRUE(killer.done()) << "the hand-over never got there";
  app->restart();
  unlock();
  if (file) {
    // The working folder was still there: the recovery found the recording stored.
    expect_recovered(recorded, false);
  } else {
    expect_stored_and_offered(recorded);
  }
}

// Right after the encrypted recording appears the working folder is still there, and the
// recovery offers the recording without storing it again.
TEST_F(AppRecording, SessionKilledAsItsRecordingIsStoredIsOfferedOnce) {
  stop_session_and_kill_when(HandOverEnd::kEncryptedFileAppears);
}

// Right after the working folder goes the workspace that offers the recording is saved.
TEST_F(AppRecording, SessionKilledAsItsWorkingFolderGoesIsOfferedOnce) {
  stop_session_and_kill_when(HandOverEnd::kWorkingFolderGoes);
}

// The microphone's source of a cut-off session is damaged: the recovery brings back the system
// sound and says which source it left out.
TEST_F(AppRecording, CutOffSessionWithADamagedSourceIsRecoveredWithoutItAndSaysSo) {
  double recorded = 0;
  ASSERT_NO_FATAL_FAILURE(record_session_cut_off_by_a_kill(recorded));
  expect_left_behind();
  for (const auto& folder : fs::directory_iterator(capture_folders()))
    fs::resize_file(folder.path() / "microphone.caf", 20);
  app->restart();
  unlock();
  const std::string notice = expect_recovered(recorded);
  EXPECT_NE(notice.find("Die Tonspur „Mikrofon“ war leer oder beschädigt"), std::string::npos)
      << notice;
}

// A small file system mounted where the capture working folders go, filled but for `room`
// bytes: the capture runs into a full disk after a few seconds. Unmounted at the end.
class SmallCaptureDisk {
 public:
  static std::unique_ptr<SmallCaptureDisk> mount(const fs::path& at, std::uintmax_t room) {
    fs::create_directories(at);
    const std::string command =
        "mount -t tmpfs -o size=16m,mode=0700 tavrino-test '" + at.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return nullptr;
    std::unique_ptr<SmallCaptureDisk> disk(new SmallCaptureDisk(at));
    {
      std::ofstream filler(disk->filler(), std::ios::binary);
      const std::string block(65536, '\x01');
      while (filler.write(block.data(), std::streamsize(block.size()))) filler.flush();
    }
    std::error_code ec;
    fs::resize_file(disk->filler(), fs::file_size(disk->filler(), ec) - room, ec);
    return disk;
  }
  ~SmallCaptureDisk() { (void)std::system(("umount -l '" + at_.string() + "'").c_str()); }
  fs::path filler() const { return at_ / "filler"; }

 private:
  explicit SmallCaptureDisk(fs::path at) : at_(std::move(at)) {}
  fs::path at_;
};

// The disk fills while a session is recorded: the page names the full disk as the cause, and
// the sound recorded until then is stored and offered once, at once where the export still
// fits, else after the next unlock once there is room again.
TEST_F(AppRecording, SessionOnAFullDiskSaysSoAndIsStoredOnceThereIsRoom) {
  // About four seconds of both sources (48 kHz stereo float each).
  constexpr std::uintmax_t kRoom = 3u << 20;
  const auto disk = SmallCaptureDisk::mount(capture_folders(), kRoom);
  if (!disk) GTEST_SKIP() << "no small file system can be mounted here";
  start_session_recording();
  play_noise(8.0);
  WebDriverSession& page = app->page();
  const std::string note =
      wait_for_text(page, "[data-capture-error]", "Kein Speicherplatz mehr frei", 20s);
  EXPECT_NE(note.find("Die Aufnahme wurde unerwartet beendet: Kein Speicherplatz mehr frei"),
            std::string::npos)
      << note;
  std::string outcome;
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    outcome = wait_for_text(page, "[data-capture-error]", "", 1s);
    if (outcome.find("wartet auf die Verarbeitung") != std::string::npos ||
        outcome.find("beim nächsten Entsperren") != std::string::npos)
      break;
    std::this_thread::sleep_for(200ms);
  }
  fs::remove(disk->filler());
  const double recorded = double(kRoom) / (2 * 48000 * 2 * 4);
  if (outcome.find("beim nächsten Entsperren") != std::string::npos) {
    EXPECT_NE(outcome.find("Ihre Aufnahmedateien bleiben erhalten"), std::string::npos) << outcome;
    page.click("[data-action=\"toggle-local-menu\"]");
    page.click("[data-action=\"lock-vault\"]");
    unlock();
    expect_recovered(recorded);
  } else {
    EXPECT_NE(outcome.find("Das bis dahin Aufgenommene wurde gesichert"), std::string::npos)
        << outcome;
    expect_stored_and_offered(recorded);
  }
}

}  // namespace
}  // namespace tavrino::testing
