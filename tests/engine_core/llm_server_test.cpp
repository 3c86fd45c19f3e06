/*
 * Drives run_windows_llm against the program at STAND_IN_LLAMA_SERVER, which is linked into the
 * engine folder as llama-server. Each test picks that program's behaviour through environment
 * variables, and the program appends one JSON line per event (start, health, chat) to a record
 * file. The fixture builds folders and a model file, call() runs one completion under the
 * fixture's limits, and events() reads the record back. After each path, expect_nothing_left()
 * checks that no server process, log or key file remains. Separate tests cover the log tail,
 * stale-log removal and Base64.
 */
#include "engine/llm_server.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/child_process.h"
#include "support/test_app.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Read by the linked server program from the environment it inherits: answer mode, delay in
// milliseconds, number of log lines to write, and the record path.
constexpr const char* kModeVar = "TAVRINO_LLAMA_STANDIN_MODE";
constexpr const char* kDelayVar = "TAVRINO_LLAMA_STANDIN_DELAY_MS";
constexpr const char* kLinesVar = "TAVRINO_LLAMA_STANDIN_LOG_LINES";
constexpr const char* kRecordVar = "TAVRINO_LLAMA_STANDIN_RECORD";

// Sets the stand-in's environment for one test; the server inherits it when it starts.
class StandInEnvironment {
 public:
  // Unsets all four on teardown so a mode or delay cannot reach a later test's server in the same
  // process.
  ~StandInEnvironment() {
    for (const char* name : {kModeVar, kDelayVar, kLinesVar, kRecordVar}) ::unsetenv(name);
  }
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
};

class LlmServer : public ::testing::Test {
 protected:
  // The record path is exported before any call because the server only sees the environment
  // present when it starts; each test may shorten the limits set here before calling.
  void SetUp() override {
    engine_ = app_.engine_folder();
    fs::create_directories(engine_);
    fs::create_symlink(STAND_IN_LLAMA_SERVER, engine_ / "llama-server");
    model_ = app_.root() / "models" / "doc.gguf";
    fs::create_directories(model_.parent_path());
    std::ofstream(model_) << "GGUF";
    record_ = app_.root() / "record.jsonl";
    env_.set(kRecordVar, record_.string());
    limits_.connect = 2s;
    limits_.request = 20s;
    limits_.readiness = 20s;
  }

  Result<std::string> call(std::string_view system = "System", std::string_view user = "Nutzer",
                           float temperature = 0.2f, std::span<const VisionImage> images = {},
                           std::optional<fs::path> projector = {}) {
    return run_windows_llm(app_, model_, system, user, images, temperature, projector, limits_);
  }

  // Rereads the whole record each time, so counts accumulate over all calls of one test; a record
  // never created yields no events.
  std::vector<json> events(const std::string& kind) const {
    std::vector<json> found;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
      json event = json::parse(line);
      if (event["event"] == kind) found.push_back(std::move(event));
    }
    return found;
  }

  // Whatever the way out, no server process and no log or key file may remain.
  void expect_nothing_left() const {
    for (const json& start : events("start")) {
      const int pid = start["pid"];
      EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "server " << pid << " left";
    }
    const fs::path logs = app_.data() / "engine-logs";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs, ec)) {
      ADD_FAILURE() << "left in engine-logs: " << entry.path().filename();
    }
  }

  testing::TestApp app_;
  StandInEnvironment env_;
  fs::path engine_, model_, record_;
  LlmLimits limits_;
};

TEST_F(LlmServer, OneCompletionStartsTheServerExactlyAndStopsIt) {
  auto answer = call("Systemtext", "Nutzertext", 0.2f);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Antwort des Modells");

  const auto starts = events("start");
  ASSERT_EQ(starts.size(), 1u);
  const json& start = starts[0];
  EXPECT_EQ(start["problem"], "") << start.dump();
  EXPECT_EQ(start["args"][1], model_.string());
  EXPECT_EQ(start["cwd"], engine_.string());
  EXPECT_EQ(start["key_length"], 64);
  // The key travels in a file only its owner can read, never on the command line.
  EXPECT_EQ(start["key_file_mode"], 0600);
  EXPECT_EQ(start["key_folder_mode"], 0700);
  EXPECT_EQ(start["log_mode"], 0600);
  for (const json& arg : start["args"]) {
    EXPECT_NE(arg, "--api-key");
  }

  const auto chats = events("chat");
  ASSERT_EQ(chats.size(), 1u);
  // Both the chat and every health check below must carry the key.
  EXPECT_TRUE(chats[0]["authorised"]);
  EXPECT_EQ(chats[0]["content_type"], "application/json");
  const json& body = chats[0]["body"];
  EXPECT_EQ(body["messages"], json::parse(R"([{"role":"system","content":"Systemtext"},
                                              {"role":"user","content":"Nutzertext"}])"));
  EXPECT_EQ(body["max_tokens"], 8192);
  EXPECT_EQ(body["reasoning_budget_tokens"], 2048);
  EXPECT_EQ(body["stream"], false);
  for (const json& health : events("health")) EXPECT_TRUE(health["authorised"]);
  expect_nothing_left();
}

// The comparison is exact, and 0.7f widens to 0.699999988…, so the body must carry 0.7 itself. The
// values 0, -1, NaN and 0.05 must all become 0.1.
TEST_F(LlmServer, TemperatureIsSentAsAtLeastOneTenth) {
  struct Case {
    float given;
    double sent;
  };
  for (const Case& c : {Case{0.0f, 0.1}, Case{-1.0f, 0.1}, Case{std::nanf(""), 0.1},
                        Case{0.05f, 0.1}, Case{0.7f, 0.7}}) {
    ASSERT_TRUE(call("s", "u", c.given));
  }
  const auto chats = events("chat");
  ASSERT_EQ(chats.size(), 5u);
  const double sent[] = {0.1, 0.1, 0.1, 0.1, 0.7};
  // Calls run one after another, so the i-th chat belongs to the i-th case.
  for (std::size_t i = 0; i < chats.size(); ++i) {
    EXPECT_EQ(chats[i]["body"]["temperature"].get<double>(), sent[i]) << i;
  }
}

TEST_F(LlmServer, AnswerPathsGiveTheirTexts) {
  struct Case {
    const char* mode;
    std::string expected;  // a whole text, or its beginning when `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {"503-empty",
       "Der lokale Dokumentationsserver ist noch nicht bereit (503 Service Unavailable). Bitte "
       "die Verarbeitung nach dem Laden des Modells erneut starten."},
      {"500-body",
       "Der lokale Dokumentationsserver hat einen Fehler gemeldet (500 Internal Server Error): "
       "model failed \xef\xbf\xbd"},
      {"blank-length",
       "Das lokale KI-Modell hat die Ausgabegrenze erreicht, bevor ein Ergebnis vorlag. Bitte "
       "wählen Sie kürzere Quelldokumente oder eine kürzere Aufnahme."},
      {"blank-stop", "Das lokale KI-Modell hat keinen Ergebnistext geliefert."},
      {"invalid-json", "Lokale Dokumentationsantwort ist ungültig: ", true},
      {"slow", "Lokale Dokumentationsanfrage ist fehlgeschlagen: ", true},
  };
  // The 8,000 ms delay outlasts the 3 s request limit, which is what makes the "slow" case end in
  // the request failure.
  limits_.request = 3s;
  env_.set(kDelayVar, "8000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    env_.set(kModeVar, c.mode);
    auto answer = call();
    ASSERT_FALSE(answer);
    // These texts end in a cause the test does not fix, so it checks the beginning and that
    // something follows.
    if (c.prefix) {
      EXPECT_TRUE(answer.error().starts_with(c.expected)) << answer.error();
      EXPECT_GT(answer.error().size(), c.expected.size()) << "no cause given";
    } else {
      EXPECT_EQ(answer.error(), c.expected);
    }
    // Run after every case, so each failure path must clean up before returning.
    expect_nothing_left();
  }
}

TEST_F(LlmServer, LoadingFailuresQuoteTheLastTwelveLogLines) {
  std::string last_twelve;
  for (int i = 19; i <= 30; ++i) last_twelve += "\nload line " + std::to_string(i);
  struct Case {
    const char* mode;
    const char* lines;
    std::string expected;
  };
  const Case cases[] = {
      {"exit-loading", "30",
       "Der lokale Dokumentationsserver wurde beim Laden unerwartet beendet. Letzter Server-Log:" +
           last_twelve},
      {"exit-loading-silent", "0",
       "Der lokale Dokumentationsserver wurde beim Laden unerwartet beendet."},
      {"never-ready", "30",
       "Der lokale Dokumentationsserver konnte nicht geladen werden. Letzter Server-Log:" +
           last_twelve},
      {"never-ready", "0", "Der lokale Dokumentationsserver konnte nicht geladen werden."},
  };
  // A 1.5 s readiness limit lets the never-ready cases fail quickly; with 0 log lines the message
  // ends without the log part.
  limits_.readiness = 1500ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.lines);
    env_.set(kModeVar, c.mode);
    env_.set(kLinesVar, c.lines);
    auto answer = call();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
    expect_nothing_left();
  }
  EXPECT_TRUE(events("chat").empty());
}

TEST_F(LlmServer, ServerThatLoadsSlowlyIsWaitedFor) {
  env_.set(kModeVar, "late");
  // A 700 ms load delay stays well inside the 20 s readiness limit, so the call must wait instead
  // of failing.
  env_.set(kDelayVar, "700");
  auto answer = call();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Antwort des Modells");
  EXPECT_EQ(events("chat").size(), 1u);
  expect_nothing_left();
}

TEST_F(LlmServer, ImagesWithoutProjectorAreRefusedBeforeAnyProcessStarts) {
  const VisionImage image{"scan.png", {1, 2, 3}};
  const std::string refusal =
      "Bildquelle erkannt, aber für das ausgewählte lokale Modell fehlt die passende "
      "mmproj-Datei.";
  // No projector and a projector path that does not exist get the same refusal; the record file
  // never appearing shows no server ran.
  auto no_projector = call("s", "u", 0.2f, {&image, 1});
  ASSERT_FALSE(no_projector);
  EXPECT_EQ(no_projector.error(), refusal);
  auto missing_file = call("s", "u", 0.2f, {&image, 1}, app_.root() / "absent.gguf");
  ASSERT_FALSE(missing_file);
  EXPECT_EQ(missing_file.error(), refusal);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(LlmServer, ImagesTravelAsDataUrlsWithTheProjector) {
  const fs::path projector = app_.root() / "models" / "mmproj.gguf";
  std::ofstream(projector) << "GGUF";
  // The MIME type follows the name without regard to case: Scan.PNG gives image/png and notiz.jpeg
  // image/jpeg. "foo" encodes to Zm9v and "foob" to Zm9vYg==.
  const std::vector<VisionImage> images = {{"Scan.PNG", {'f', 'o', 'o'}},
                                           {"notiz.jpeg", {'f', 'o', 'o', 'b'}}};
  auto answer = call("s", "Lies die Bilder", 0.2f, images, projector);
  ASSERT_TRUE(answer) << answer.error();

  const auto starts = events("start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["problem"], "");
  const json& args = starts[0]["args"];
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[args.size() - 3], "--mmproj");
  EXPECT_EQ(args[args.size() - 2], projector.string());
  EXPECT_EQ(args[args.size() - 1], "--mmproj-offload");

  // The user content becomes a list: the text part first, then one image part per image in input
  // order.
  const json user = events("chat").at(0)["body"]["messages"][1]["content"];
  EXPECT_EQ(user, json::parse(R"([
      {"type": "text", "text": "Lies die Bilder"},
      {"type": "image_url", "image_url": {"url": "data:image/png;base64,Zm9v"}},
      {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64,Zm9vYg=="}}])"));
  expect_nothing_left();
}

TEST_F(LlmServer, MissingServerProgramIsReported) {
  fs::remove(engine_ / "llama-server");
  auto answer = call();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Der lokale Windows-Dokumentationsserver ist nicht installiert.");
}

TEST_F(LlmServer, ConcurrentCallsRunStrictlyOneAfterTheOther) {
  // Slow answers widen the window in which a second server would overlap the first.
  env_.set(kModeVar, "slow");
  env_.set(kDelayVar, "300");
  std::vector<std::future<Result<std::string>>> calls;
  for (int i = 0; i < 3; ++i) {
    // Three calls start at once; the overlap flag and the timestamps below show each server
    // started only after the previous call's chat.
    calls.push_back(std::async(std::launch::async, [this] { return call(); }));
  }
  for (auto& pending : calls) {
    auto answer = pending.get();
    EXPECT_TRUE(answer) << answer.error();
  }
  const auto starts = events("start");
  const auto chats = events("chat");
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(chats.size(), 3u);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_FALSE(starts[i]["overlap"]) << "server " << i << " started while another ran";
    if (i > 0) {
      EXPECT_GT(starts[i]["at_us"].get<long long>(), chats[i - 1]["at_us"].get<long long>());
    }
  }
  expect_nothing_left();
}

// Speech recognition stops the server to free memory; a call waiting for it then fails.
TEST_F(LlmServer, StopFromElsewhereEndsAWaitingCall) {
  env_.set(kModeVar, "never-ready");
  env_.set(kLinesVar, "0");
  auto pending = std::async(std::launch::async, [this] { return call(); });
  // Polls up to 2,000 × 10 ms = 20 s for the recorded start, so the stop reaches a call still
  // waiting for readiness.
  for (int attempt = 0; attempt < 2000 && events("start").empty(); ++attempt) {
    std::this_thread::sleep_for(10ms);
  }
  stop_windows_llm_server();
  auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Der lokale Dokumentationsserver wurde beim Laden unerwartet beendet.");
  expect_nothing_left();
}

// The server holds gigabytes of memory: it must not outlive a program that ends mid-call.
TEST_F(LlmServer, ProgramEndStopsTheServer) {
  env_.set(kModeVar, "never-ready");
  std::ofstream(app_.resource_folder() / "model.gguf") << "GGUF";
  ChildOptions options;
  // The program gets the app root; exit code 0 and exactly one recorded start show the server came
  // up, and expect_nothing_left shows it ended with that program.
  options.argv = {LLM_EXIT_CHILD, app_.root().string()};
  auto program = ChildProcess::start(options);
  ASSERT_TRUE(program) << program.error();
  const ExitStatus status = program->wait();
  EXPECT_EQ(status.code, 0) << status.describe();
  ASSERT_EQ(events("start").size(), 1u);
  expect_nothing_left();
}

// CRLF endings are dropped and lines joined by "\n" with no trailing newline. Fewer than twelve
// lines come back whole. An empty file, a missing file, or any byte that is not valid UTF-8 gives
// "".
TEST(LlmLogTail, LastTwelveLinesInFileOrder) {
  testing::TempFolder folder;
  const fs::path log = folder.path() / "server.log";
  struct Case {
    std::string content;
    std::string tail;
  };
  std::string thirty, last_twelve;
  for (int i = 1; i <= 30; ++i) {
    thirty += "zeile " + std::to_string(i) + "\r\n";
    if (i >= 19) last_twelve += (i > 19 ? "\n" : "") + ("zeile " + std::to_string(i));
  }
  const Case cases[] = {
      {thirty, last_twelve},
      {"eins\nzwei", "eins\nzwei"},
      {"", ""},
      {"gültig\nnicht \xff gültig\n", ""},  // not UTF-8: no tail at all
  };
  for (const Case& c : cases) {
    std::ofstream(log, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(llama_log_tail(log), c.tail);
  }
  EXPECT_EQ(llama_log_tail(folder.path() / "absent.log"), "");
}

TEST(LlmLogs, StaleLogsOfAnEarlierRunAreRemoved) {
  testing::TestApp app;
  const fs::path logs = app.data() / "engine-logs";
  fs::create_directories(logs);
  // Only the llama-server .log and .key files go; notizen.txt shows other files in the folder
  // stay.
  for (const char* name :
       {"llama-server-0123456789abcdef.log", "llama-server-0123456789abcdef.key", "notizen.txt"}) {
    std::ofstream(logs / name) << "x";
  }
  remove_stale_engine_logs(app);
  EXPECT_FALSE(fs::exists(logs / "llama-server-0123456789abcdef.log"));
  EXPECT_FALSE(fs::exists(logs / "llama-server-0123456789abcdef.key"));
  EXPECT_TRUE(fs::exists(logs / "notizen.txt"));
}

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The bytes "\xfb\xff" are 11111011 11111111. The first six bits give 62 (+), the next six 63
  // (/), and the last four padded with zeros give 60 (8). One "=" follows because two bytes fill
  // only three characters.
  const Case cases[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(base64_encode(bytes), c.text);
  }
}

}  // namespace
}  // namespace tavrino
