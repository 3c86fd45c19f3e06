// Recordings in a real run: a played test tone reaches the page through the sound server, is
// recorded (microphone in the page, or the native session capture), stored encrypted and
// processed by the engine with its stand-in programs, whose speech tool names the tone it hears.
// A wrong sample count or rate in the recording would shift the tone it names.
//
// A session recording cut off by the program's end (killed, or its window closed) is brought
// back after the next unlock: stored encrypted, offered among the waiting recordings, and its
// clear working files removed once it is stored. So is a stopped one whose store failed before
// the program ended: its working files stay until a store has it.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using capturon::testing::SoundLayout;
using capturon::testing::SoundServer;
using capturon::testing::Stretch;
using Clock = std::chrono::steady_clock;

const std::string kPassword = "korrekt-pferd-12";

std::string engine_architecture() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

// The stand-in engine programs in the program's resource folder and both models "installed".
void install_engine(const AppUnderTest& app) {
  const fs::path root = app.data_folder().parent_path().parent_path();
  const fs::path engine = root / "resources" / "binaries" / "linux" / engine_architecture();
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
    page.type("#vault-password", kPassword);
    page.click("[data-gate-submit]");
    page.wait_for(".app-shell");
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

  // After the restart and unlock: told, offered, stored encrypted with about `seconds` of the
  // noise played, and no clear working file left.
  void expect_recovered(double seconds) {
    WebDriverSession& page = app->page();
    const std::string notice = wait_for_text(page, "[data-toast]", "wurde wiederhergestellt", 60s);
    EXPECT_NE(notice.find("Eine unterbrochene Aufnahme vom "), std::string::npos) << notice;
    expect_stored_and_offered(seconds);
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
  page.click("[data-action=\"stop-recording\"]");
  const std::string name = wait_for_text(page, "[data-pending-files]", ".m4a");
  EXPECT_NE(name.find("Videositzung "), std::string::npos) << name;
  process_and_expect(660);
  const auto stored = stored_audio(*app);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].first.rfind(".m4a.vault"), std::string::npos) << stored[0].first;
}

TEST_F(AppRecording, SessionCutOffByAKillIsRecoveredAfterTheNextUnlock) {
  const auto started = start_session_recording();
  play_noise(4.0);
  const pid_t program = app->program_pid();
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  const double recorded = std::chrono::duration<double>(Clock::now() - started).count();
  // The capture program sees its input end and closes its files without export.
  std::this_thread::sleep_for(2s);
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

}  // namespace
}  // namespace tavrino::testing
