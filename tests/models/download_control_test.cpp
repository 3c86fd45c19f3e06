/*
 * Tests the download control table, where pause and cancel requests are stored per model id, and
 * the answers of the pause, cancel, progress and download commands sent through the router. The
 * fixture resets the speech model's entry before each test because the tables belong to the
 * process, not to any one Application. Two TestApp subclasses cover an event channel that throws
 * and one that records events as text. The lock tests run each case in a death-test child, because
 * a lock broken in the parent would affect every later test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lib/application.h"
#include "lib/model_download/download_control.h"
#include "support/test_app.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

constexpr const char* kSpeech = "parakeet-tdt-0-6b-v3";
constexpr const char* kSpeechFile = "parakeet-tdt-0.6b-v3-Q4_K_M.gguf";

// Blocks until the router's callback fills the promise; the by-reference capture holds because the
// call waits before returning.
CommandAnswer call(Application& application, const std::string& name, const nlohmann::json& args) {
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  application.router().route(name, args.dump(),
                             [&](CommandAnswer a) { answered.set_value(std::move(a)); });
  return future.get();
}

void write_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // Every file holds the same five bytes; the tests only check which files exist.
  std::ofstream(path) << "bytes";
}

class DownloadControlTest : public ::testing::Test {
 protected:
  // The tables are process-wide; every test starts from a model with no request stored.
  void SetUp() override { ASSERT_TRUE(set_download_control(kSpeech, DownloadControl::kRunning)); }

  // Declared before application, which is built from it, so app is constructed first and destroyed
  // last.
  TestApp app;
  Application application{app};
  fs::path folder = app.data() / "models" / kSpeech;
};

// An id with no stored report answers the JSON text null rather than an error.
TEST_F(DownloadControlTest, ProgressIsNullForAnIdNeverDownloaded) {
  EXPECT_EQ(call(application, "model_download_progress", {{"modelId", "never-seen"}}).value(),
            "null");
}

TEST_F(DownloadControlTest, PauseTakesAnyIdButCancelOnlyCatalogIds) {
  // Pause stores Paused even for an id outside the catalog and answers null; cancel checks the
  // catalog first, refuses, and leaves the stored Paused in place.
  EXPECT_EQ(call(application, "pause_model_download", {{"modelId", "no-such-model"}}).value(),
            "null");
  EXPECT_EQ(download_control("no-such-model"), DownloadControl::kPaused);
  EXPECT_EQ(call(application, "cancel_model_download", {{"modelId", "no-such-model"}}).error(),
            "Dieses Modell kann nicht gestoppt werden.");
  EXPECT_EQ(download_control("no-such-model"), DownloadControl::kPaused);
}

TEST_F(DownloadControlTest, CancelWithNoDownloadTakenToRunKeepsFilesUntilAskedTwice) {
  auto partial = folder / (std::string(kSpeechFile) + ".part");
  write_file(partial);
  // The last download ended with an error, so the value is Running: only the request is stored.
  EXPECT_EQ(call(application, "cancel_model_download", {{"modelId", kSpeech}}).value(), "null");
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_EQ(download_control(kSpeech), DownloadControl::kCancelled);
  // The first cancel only stored Cancelled and kept the partial file; this second cancel, finding
  // Cancelled already stored, deletes it.
  EXPECT_EQ(call(application, "cancel_model_download", {{"modelId", kSpeech}}).value(), "null");
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(DownloadControlTest, CancelAfterAPauseDeletesOnlyTopLevelPartialFiles) {
  // Kept: the finished model file, a name ending in .partial, a file named just .part, and a .part
  // file inside a subfolder.
  const std::vector<std::string> kept = {kSpeechFile, "notes.partial", ".part",
                                         "sub/inner.gguf.part"};
  for (const auto& name : kept) write_file(folder / name);
  write_file(folder / (std::string(kSpeechFile) + ".part"));
  write_file(folder / "config.download.part");
  fs::create_directories(folder / "folder.part");

  // Pausing first means the cancel that follows acts on the files at once instead of only storing
  // the request.
  EXPECT_EQ(call(application, "pause_model_download", {{"modelId", kSpeech}}).value(), "null");
  EXPECT_EQ(call(application, "cancel_model_download", {{"modelId", kSpeech}}).value(), "null");
  EXPECT_FALSE(fs::exists(folder / (std::string(kSpeechFile) + ".part")));
  EXPECT_FALSE(fs::exists(folder / "config.download.part"));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  // A folder whose name ends in .part is not deleted; only top-level files with a stem before
  // .part go.
  EXPECT_TRUE(fs::is_directory(folder / "folder.part"));
}

TEST_F(DownloadControlTest, CancelAfterAPauseWithoutAModelFolderAnswersNull) {
  // Paused is stored directly with no model folder on disk, and cancel still answers null.
  ASSERT_TRUE(set_download_control(kSpeech, DownloadControl::kPaused));
  EXPECT_EQ(call(application, "cancel_model_download", {{"modelId", kSpeech}}).value(), "null");
}

// An application whose event channel has gone, as when the window is closing.
class SilentApp : public TestApp {
 public:
  // Every emit throws, as it would once the event channel has gone.
  void emit(std::string_view, const nlohmann::json&) override {
    throw std::runtime_error("Fenster geschlossen");
  }
};

TEST(DownloadProgress, AReportThatCouldNotBeSentIsStillStored) {
  SilentApp app;
  Application application(app);
  // download_model first reports the resolving phase; that emit throws, so the command fails with
  // the exception text appended, yet the progress query shows the report was stored anyway.
  auto answer = call(application, "download_model",
                     {{"modelId", kSpeech}, {"repo", "handy-computer/parakeet-tdt-0.6b-v3-gguf"}});
  EXPECT_EQ(answer.error(), "Downloadstatus konnte nicht gemeldet werden: Fenster geschlossen");
  EXPECT_EQ(
      call(application, "model_download_progress", {{"modelId", kSpeech}}).value(),
      R"({"model_id":"parakeet-tdt-0-6b-v3","phase":"resolving","file":"Verbindung zu Hugging Face wird hergestellt","downloaded_bytes":0,"total_bytes":null})");
}

// An application that passes events on as text, as the window and the command host do.
class TextApp : public TestApp {
 public:
  // The payload is an ordered_json, so the recorded text keeps the key order in which the payload
  // was built.
  void emit_record(std::string_view event, const nlohmann::ordered_json& payload) override {
    texts.push_back(std::string(event) + " " + payload.dump());
  }
  std::vector<std::string> texts;
};

TEST(DownloadProgress, TheEventCarriesTheFiveKeysInTheirOrder) {
  TextApp app;
  // The first report carries both byte counts; the second has an empty file name and no total,
  // which the event text shows as null.
  const DownloadProgress reports[] = {
      {kSpeech, "downloading", kSpeechFile, 5, 9},
      {kSpeech, "resolving", "", 0, std::nullopt},
  };
  for (const auto& report : reports) ASSERT_TRUE(publish_download_progress(app, report));
  EXPECT_EQ(
      app.texts,
      (std::vector<std::string>{
          R"(model-download-progress {"model_id":"parakeet-tdt-0-6b-v3","phase":"downloading","file":"parakeet-tdt-0.6b-v3-Q4_K_M.gguf","downloaded_bytes":5,"total_bytes":9})",
          R"(model-download-progress {"model_id":"parakeet-tdt-0-6b-v3","phase":"resolving","file":"","downloaded_bytes":0,"total_bytes":null})"}));
}

// A broken lock stays broken for the rest of the process, so each case runs in its own child.
TEST(DownloadControlDeathTest, BrokenLocksAnswerTheirOwnersTexts) {
  // The threadsafe style starts each child by running the test binary afresh up to this test,
  // rather than forking the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Expected = std::vector<std::pair<const char*, const char*>>;
  // Runs inside the child: it stores a resolving report so a progress entry exists, breaks one
  // lock, asks each command in turn and compares its value or error text, printing each mismatch
  // to stderr.
  auto answers_match = [](void (*break_lock)(), const Expected& expected) {
    TestApp app;
    Application application(app);
    DownloadProgress report{kSpeech, "resolving", "", 0, std::nullopt};
    (void)publish_download_progress(app, report);
    break_lock();
    bool all = true;
    for (const auto& [command, text] : expected) {
      auto answer =
          call(application, command,
               {{"modelId", kSpeech}, {"repo", "handy-computer/parakeet-tdt-0.6b-v3-gguf"}});
      std::string got = answer ? answer.value() : answer.error();
      if (got != text) {
        std::fprintf(stderr, "%s answered %s\n", command, got.c_str());
        all = false;
      }
    }
    // The exit code carries the result to EXPECT_EXIT: 0 only if every answer matched.
    std::exit(all ? 0 : 1);
  };
  auto expect_answers = [&](void (*break_lock)(), const Expected& expected) {
    // The empty pattern accepts any stderr output, so only the exit code decides.
    EXPECT_EXIT(answers_match(break_lock, expected), ::testing::ExitedWithCode(0), "");
  };
  // With the control lock broken, pause, cancel and download all refuse with the same text.
  expect_answers(break_download_control_lock_for_test,
                 {{"pause_model_download", "Lokale Downloadsteuerung ist nicht verfügbar."},
                  {"cancel_model_download", "Lokale Downloadsteuerung ist nicht verfügbar."},
                  {"download_model", "Lokale Downloadsteuerung ist nicht verfügbar."}});
  // With the progress lock broken, the progress query answers null rather than an error, while
  // download_model refuses.
  expect_answers(break_download_progress_lock_for_test,
                 {{"model_download_progress", "null"},
                  {"download_model", "Lokaler Downloadstatus ist nicht verfügbar."}});
}

}  // namespace
}  // namespace tavrino
