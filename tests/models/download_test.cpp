/*
 * Runs download_model end to end against a local HTTPS hub that serves one fake repository, then
 * checks the requests sent, the progress events, the files left on disk and the answer text. SetUp
 * points the download code at the hub and its certificate through environment variables and sets a
 * short wait; TearDown destroys the hub before the repository it serves. Faults queued on the
 * repository shape successive file responses, so tests can drive resume, retry, size limits,
 * pause, cancel and deadlines. Helpers separate listing requests (paths under /api/) from file
 * fetches, whose Range headers show where each attempt started.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/application.h"
#include "lib/model_download/download_control.h"
#include "models/fake_repository.h"
#include "models/stand_in_hub.h"
#include "support/test_app.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Fault;
using testing::FaultKind;

constexpr const char* kSpeech = "parakeet-tdt-0-6b-v3";
constexpr const char* kRepo = "handy-computer/parakeet-tdt-0.6b-v3-gguf";
constexpr const char* kFile = "parakeet-tdt-0.6b-v3-Q4_K_M.gguf";
// kMaxFile is 25 × 2^30 bytes, the largest accepted single file, and kMaxModel is 30 × 2^30 bytes,
// the largest accepted listed total; the tests below show both bounds are inclusive.
constexpr std::uint64_t kMaxFile = 26843545600ULL;
constexpr std::uint64_t kMaxModel = 32212254720ULL;

std::string model_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    // Each byte is the top eight bits of the next state of a fixed linear recurrence, so the
    // content is the same in every run and varies from byte to byte.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The refusal for a single file above kMaxFile; it is never retried.
const std::string kTooLarge =
    std::string("Der Modell-Download überschreitet die zulässige Größe für ") + kFile + ".";
// The prefix for giving up after three attempts; the last attempt's cause follows it.
const std::string kExhausted =
    std::string("Download von ") + kFile + " konnte nach 3 Versuchen nicht abgeschlossen werden: ";

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = app.root() / "hub-ca.pem";
    // The hub's certificate is written to a file, and the download code finds it through
    // TAVRINO_TEST_MODEL_HUB_CA; each download reads these variables, so they must be set before
    // it starts.
    write_file(ca, hub->certificate_pem());
    ::setenv("TAVRINO_TEST_MODEL_HUB", hub->address().c_str(), 1);
    ::setenv("TAVRINO_TEST_MODEL_HUB_CA", ca.c_str(), 1);
    ::setenv("TAVRINO_TEST_DOWNLOAD_WAIT_MS", "5", 1);
    // Clears any pause or cancel request left in the process-wide table by an earlier test.
    ASSERT_TRUE(set_download_control(kSpeech, DownloadControl::kRunning));
  }
  // The hub's thread may still be writing to a client that went away; it must end before the
  // repository it serves from.
  void TearDown() override { hub.reset(); }

  CommandAnswer call(const std::string& name, const nlohmann::json& args) {
    return start(name, args).get();
  }
  std::future<CommandAnswer> start(const std::string& name, const nlohmann::json& args) {
    // The promise sits in a shared_ptr because the callback may run after start has returned; a
    // reference to a local promise would dangle.
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answered->get_future();
    application.router().route(name, args.dump(),
                               [answered](CommandAnswer a) { answered->set_value(std::move(a)); });
    return future;
  }
  std::future<CommandAnswer> start_download() {
    return start("download_model", {{"modelId", kSpeech}, {"repo", kRepo}, {"file", kFile}});
  }
  CommandAnswer download() { return start_download().get(); }
  std::string answer_text(const CommandAnswer& answer) {
    return answer ? answer.value() : answer.error();
  }

  // Listing requests start with /api/; every other request is a file fetch. Each entry is that
  // fetch's Range header, or none for a fetch from byte 0.
  std::vector<std::optional<std::string>> file_ranges() const {
    std::vector<std::optional<std::string>> ranges;
    for (const auto& request : hub->requests()) {
      if (!request.target.starts_with("/api/")) ranges.push_back(request.range);
    }
    return ranges;
  }
  std::vector<nlohmann::json> progress_events() const {
    std::vector<nlohmann::json> events;
    for (const auto& [name, payload] : app.events()) {
      if (name == "model-download-progress") events.push_back(payload);
    }
    return events;
  }
  // Retry captions carry an attempt count such as 2/3 in the file field, and the "/3" filter picks
  // them out.
  std::vector<std::string> captions() const {
    std::vector<std::string> found;
    for (const auto& event : progress_events()) {
      std::string file = event["file"];
      if (file.find("/3") != std::string::npos) found.push_back(file);
    }
    return found;
  }
  // Polls up to 1000 × 10 ms, about ten seconds, for a downloading event with bytes received, so
  // that a pause or cancel arrives mid-transfer.
  void wait_for_first_block() {
    for (int i = 0; i < 1000; ++i) {
      for (const auto& event : progress_events()) {
        if (event["phase"] == "downloading" && event["downloaded_bytes"] > 0) return;
      }
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "no block arrived";
  }

  testing::TestApp app;
  // Held by unique_ptr so TearDown and the case loop can destroy the hub and make a new one.
  std::unique_ptr<testing::StandInHub> hub = std::make_unique<testing::StandInHub>();
  // The repository registers its listing and file on the hub; the content is 300 × 1024 = 307200
  // bytes.
  testing::FakeRepository repo{*hub, kRepo, kFile, model_bytes(300 * 1024)};
  Application application{app};
  fs::path folder = app.data() / "models" / kSpeech;
  fs::path final_file = folder / kFile;
  fs::path partial = folder / (std::string(kFile) + ".part");
};

TEST_F(DownloadTest, FetchesVerifiesRenamesAndRecordsCompletion) {
  EXPECT_EQ(answer_text(download()), "null");
  EXPECT_EQ(read_file(final_file), repo.content());
  EXPECT_FALSE(fs::exists(partial));

  auto requests = hub->requests();
  // Exactly one listing and one file fetch; the fetch has no Range because no partial file
  // existed.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, std::string("/api/models/") + kRepo + "?blobs=true");
  EXPECT_EQ(requests[1].target,
            std::string("/") + kRepo + "/resolve/main/" + kFile + "?download=true");
  EXPECT_EQ(requests[1].range, std::nullopt);
  for (const auto& request : requests) EXPECT_EQ(request.user_agent, "Tavrino Desktop/0.1");

  auto events = progress_events();
  ASSERT_GE(events.size(), 5u);
  const auto size = repo.content().size();
  EXPECT_EQ(events.front()["phase"], "resolving");
  EXPECT_EQ(events.front()["file"], "Verbindung zu Hugging Face wird hergestellt");
  // Counting from the end: the last block at the full size, the verifying report at 0, then a
  // report at the full size; the query afterwards shows complete with no file and no total.
  const auto& last_block = events[events.size() - 4];
  EXPECT_EQ(last_block["phase"], "downloading");
  EXPECT_EQ(last_block["downloaded_bytes"], size);
  EXPECT_EQ(last_block["total_bytes"], size);
  EXPECT_EQ(events[events.size() - 3], (nlohmann::json{{"model_id", kSpeech},
                                                       {"phase", "verifying"},
                                                       {"file", kFile},
                                                       {"downloaded_bytes", 0},
                                                       {"total_bytes", size}}));
  EXPECT_EQ(events[events.size() - 2]["downloaded_bytes"], size);
  EXPECT_EQ(
      call("model_download_progress", {{"modelId", kSpeech}}).value(),
      R"({"model_id":"parakeet-tdt-0-6b-v3","phase":"complete","file":"","downloaded_bytes":0,"total_bytes":null})");
  EXPECT_EQ(call("installed_models", nlohmann::json::object()).value(),
            R"(["parakeet-tdt-0-6b-v3"])");

  // Already in place: the listing is still asked for, no file is fetched.
  EXPECT_EQ(answer_text(download()), "null");
  // The second call finds the file in place: a third request, the listing, is made, but the file
  // fetches stay at one.
  EXPECT_EQ(file_ranges().size(), 1u);
  EXPECT_EQ(hub->requests().size(), 3u);
}

// One scripted download: the partial file laid down first, the faults that shape successive file
// responses, the expected answer, each fetch's Range, and the retry captions.
struct AttemptCase {
  const char* what;
  std::string partial_before;  // bytes of a partial file left by an earlier call
  std::vector<Fault> faults;
  std::string answer;  // "null", or the start of the error text
  std::vector<std::optional<std::string>> ranges;
  std::vector<std::string> captions;
};

TEST_F(DownloadTest, AttemptsResumeRetryAndGiveUpAsTheServerAnswers) {
  const std::string content = repo.content();
  // After a digest failure the caption names the attempt about to start (2/3, 3/3); after a
  // dropped stream it counts the resume (1/3, 2/3).
  const std::string digest_failed = "Prüfsumme fehlgeschlagen – sauberer Neuversuch ";
  const std::string broke = "Verbindung unterbrochen - Fortsetzung ";
  // Same length as the content but every byte wrong, so only the digest can reject it.
  const std::string wrong = std::string(content.size(), 'w');
  const auto none = std::optional<std::string>();
  // First case traced: the first fetch drops after 1000 bytes, the second asks bytes=1000- and
  // drops after 5000 more, and the third asks bytes=6000- and completes. A resume answered with
  // 200 or 416, or with a Content-Range that does not confirm the offset, starts again from byte
  // 0. In the last-attempt case, 100 partial bytes give bytes=100-, which goes unconfirmed; a full
  // fetch then drops at 50, and bytes=50- goes unconfirmed again, which is final.
  const std::vector<AttemptCase> cases = {
      {"two drops then success",
       "",
       {{FaultKind::kDropAfter, 1000}, {FaultKind::kDropAfter, 5000}},
       "null",
       {none, "bytes=1000-", "bytes=6000-"},
       {broke + "1/3", broke + "2/3"}},
      {"three drops",
       "",
       {{FaultKind::kDropAfter, 10}, {FaultKind::kDropAfter, 10}, {FaultKind::kDropAfter, 10}},
       kExhausted + "Stream wurde unterbrochen: ",
       {none, "bytes=10-", "bytes=20-"},
       {broke + "1/3", broke + "2/3"}},
      {"digest mismatch then a clean retry",
       "",
       {{FaultKind::kWrongBytes}},
       "null",
       {none, none},
       {digest_failed + "2/3"}},
      {"digest mismatch three times",
       "",
       {{FaultKind::kWrongBytes}, {FaultKind::kWrongBytes}, {FaultKind::kWrongBytes}},
       kExhausted + "Die SHA-256-Prüfsumme von " + kFile + " stimmt nicht überein.",
       {none, none, none},
       {digest_failed + "2/3", digest_failed + "3/3"}},
      {"server error then success", "", {{FaultKind::kStatus, 503}}, "null", {none, none}, {}},
      {"server errors exhaust the attempts",
       "",
       {{FaultKind::kStatus, 500}, {FaultKind::kStatus, 404}, {FaultKind::kStatus, 503}},
       kExhausted + "HTTP-Statusfehler: 503",
       {none, none, none},
       {}},
      {"partial resumed with 206", content.substr(0, 100), {}, "null", {"bytes=100-"}, {}},
      {"partial answered with 200 restarts from 0",
       content.substr(0, 100),
       {{FaultKind::kIgnoreRange}},
       "null",
       {"bytes=100-", none},
       {}},
      {"partial answered with 416 restarts from 0",
       content.substr(0, 100),
       {{FaultKind::kRefuseRange}},
       "null",
       {"bytes=100-", none},
       {}},
      {"unconfirmed resume restarts from 0",
       content.substr(0, 100),
       {{FaultKind::kWrongContentRange}},
       "null",
       {"bytes=100-", none},
       {}},
      {"unconfirmed resume on the last attempt",
       content.substr(0, 100),
       {{FaultKind::kWrongContentRange},
        {FaultKind::kDropAfter, 50},
        {FaultKind::kWrongContentRange}},
       kExhausted + "Der Downloadserver hat den Resume-Offset nicht bestätigt.",
       {"bytes=100-", none, "bytes=50-"},
       {broke + "2/3"}},
      {"complete partial with the right digest is kept", content, {}, "null", {}, {}},
      {"complete partial with a wrong digest is fetched anew", wrong, {}, "null", {none}, {}},
      {"partial longer than the listing's size is fetched anew",
       content + "x",
       {},
       "null",
       {none},
       {}},
      {"redirect to HTTPS is followed",
       "",
       {{FaultKind::kRedirectHttps}},
       "null",
       {none, none},
       {}},
      {"redirect to plain HTTP is refused",
       "",
       {{FaultKind::kRedirectHttp}, {FaultKind::kRedirectHttp}, {FaultKind::kRedirectHttp}},
       kExhausted + "Verbindung fehlgeschlagen: Unsupported protocol",
       {none, none, none},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no model folder, so a partial file from the case before cannot be
    // resumed.
    fs::remove_all(folder);
    // Written before SetUp, which touches only the certificate file, the environment and the
    // control entry.
    if (!c.partial_before.empty()) write_file(partial, c.partial_before);
    // The old hub ends before a new one takes its place and before served registers on the new
    // one.
    TearDown();
    hub = std::make_unique<testing::StandInHub>();
    testing::FakeRepository served(*hub, kRepo, kFile, content);
    SetUp();
    for (const auto& fault : c.faults) served.add_fault(fault);
    // Events pile up on app across cases; only those after this count belong to this case.
    std::size_t events_before = progress_events().size();

    auto answer = answer_text(download());
    // A prefix match, because error texts end in details that vary.
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    EXPECT_EQ(file_ranges(), c.ranges);
    std::vector<std::string> seen;
    auto events = progress_events();
    for (std::size_t i = events_before; i < events.size(); ++i) {
      std::string file = events[i]["file"];
      if (file.find("/3") != std::string::npos) seen.push_back(file);
    }
    EXPECT_EQ(seen, c.captions);
    if (c.answer == "null") {
      EXPECT_EQ(read_file(final_file), content);
    }
    // The hub is destroyed before served leaves scope at the end of the iteration, the same order
    // TearDown keeps.
    hub.reset();
  }
}

TEST_F(DownloadTest, AFileWithoutAUsableDigestIsFetchedButNeverFinished) {
  // Without the lfs entry the listing gives no SHA-256: the whole file is transferred into the
  // partial file, but never renamed to its final name.
  repo.file_entry().erase("lfs");
  EXPECT_EQ(answer_text(download()),
            std::string("Für ") + kFile + " fehlt eine verifizierbare SHA-256-Prüfsumme.");
  EXPECT_EQ(read_file(partial), repo.content());
  EXPECT_FALSE(fs::exists(final_file));
}

TEST_F(DownloadTest, TheListedTotalMayReachTheModelLimitButNotPassIt) {
  // One byte over the model limit is refused before any file fetch.
  repo.file_entry()["lfs"]["size"] = kMaxModel + 1;
  EXPECT_EQ(answer_text(download()),
            "Der Modell-Download überschreitet die zulässige Gesamtgröße.");
  EXPECT_TRUE(file_ranges().empty());
  EXPECT_TRUE(fs::is_directory(folder));  // made before the listing was judged

  // Exactly at the limit is accepted; the served file is only 307200 bytes, so each of the three
  // attempts fails the size check.
  repo.file_entry()["lfs"]["size"] = kMaxModel;
  auto answer = answer_text(download());
  // Accepted; the stand-in's real file is then smaller than listed.
  EXPECT_EQ(answer, kExhausted + "Die Größe von " + kFile +
                        " stimmt nicht mit der Repository-Angabe überein.");
  EXPECT_EQ(file_ranges().size(), 3u);
}

TEST_F(DownloadTest, AnAnnouncedFileLengthMayReachTheFileLimitButNotPassIt) {
  // A response announcing one byte over the file limit is refused at once, and no partial file is
  // left.
  repo.add_fault({FaultKind::kAnnounceLength, kMaxFile + 1});
  EXPECT_EQ(answer_text(download()), kTooLarge);
  EXPECT_EQ(file_ranges().size(), 1u);  // never retried
  EXPECT_FALSE(fs::exists(partial));

  // At the limit the transfer goes on; it breaks after 10 bytes and the next attempt completes.
  repo.add_fault({FaultKind::kAnnounceLength, kMaxFile});
  EXPECT_EQ(answer_text(download()), "null");
  // The second attempt, under the fault queued for it, delivers the whole content.
  EXPECT_EQ(read_file(final_file), repo.content());
}

TEST_F(DownloadTest, ReceivedBytesMayReachTheFileLimitButNotPassIt) {
  // A sparse partial file just below the limit, resumed by a server that announces no length.
  repo.file_entry().erase("lfs");
  repo.file_entry().erase("size");
  for (std::uint64_t tail : {5u, 6u}) {
    SCOPED_TRACE(tail);
    fs::create_directories(folder);
    { std::ofstream(partial, std::ios::binary | std::ios::trunc); }
    fs::resize_file(partial, kMaxFile - 5);
    repo.add_fault({FaultKind::kTailChunked, tail});
    auto answer = answer_text(download());
    // Traced: (kMaxFile − 5) + 5 = kMaxFile is accepted and ends on the missing digest; (kMaxFile
    // − 5) + 6 is one byte over and refused.
    if (tail == 5) {
      EXPECT_EQ(answer,
                std::string("Für ") + kFile + " fehlt eine verifizierbare SHA-256-Prüfsumme.");
      EXPECT_EQ(fs::file_size(partial), kMaxFile);
    } else {
      EXPECT_EQ(answer, kTooLarge);
    }
    // Both rounds resume from the partial file's size.
    EXPECT_EQ(file_ranges().back(), "bytes=" + std::to_string(kMaxFile - 5) + "-");
    fs::remove(partial);
  }
}

TEST_F(DownloadTest, PauseKeepsThePartialFileAndTheNextCallResumesFromIt) {
  // The trickle fault slows the response, so the download is still running when the pause arrives.
  repo.add_fault({FaultKind::kTrickle, 20});
  auto running = start_download();
  wait_for_first_block();
  EXPECT_EQ(call("pause_model_download", {{"modelId", kSpeech}}).value(), "null");
  // A paused download answers with the error text DOWNLOAD_PAUSED.
  EXPECT_EQ(answer_text(running.get()), "DOWNLOAD_PAUSED");

  auto kept = fs::file_size(partial);
  EXPECT_GT(kept, 0u);
  // Strictly between empty and complete, so the pause really came mid-transfer.
  EXPECT_LT(kept, repo.content().size());
  auto last = progress_events().back();
  EXPECT_EQ(last["phase"], "downloading");
  // The stored progress equals the last event sent before the pause.
  EXPECT_EQ(nlohmann::json::parse(call("model_download_progress", {{"modelId", kSpeech}}).value()),
            last);

  EXPECT_EQ(answer_text(download()), "null");
  // The next call asks for the rest, starting at the kept size.
  EXPECT_EQ(file_ranges().back(), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(read_file(final_file), repo.content());
}

TEST_F(DownloadTest, CancelDeletesThePartialFileAndKeepsFinishedFiles) {
  write_file(folder / "finished.gguf", "done");
  repo.add_fault({FaultKind::kTrickle, 20});
  auto running = start_download();
  wait_for_first_block();
  EXPECT_EQ(call("cancel_model_download", {{"modelId", kSpeech}}).value(), "null");
  // A cancelled download answers DOWNLOAD_CANCELLED; its partial file goes, while another finished
  // file in the folder stays.
  EXPECT_EQ(answer_text(running.get()), "DOWNLOAD_CANCELLED");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(read_file(folder / "finished.gguf"), "done");
}

TEST_F(DownloadTest, ABlockAfterTheDeadlineIsNotWrittenAndTheNextCallResumes) {
  repo.add_fault({FaultKind::kTrickle, 20});
  ::setenv("TAVRINO_TEST_DOWNLOAD_DEADLINE_MS", "1", 1);
  // With a 1 ms deadline and a trickling response, the first block comes too late: nothing is
  // written and no retry follows.
  EXPECT_EQ(answer_text(download()), "Der Modell-Download hat das Zeitlimit überschritten.");
  ::unsetenv("TAVRINO_TEST_DOWNLOAD_DEADLINE_MS");
  EXPECT_EQ(fs::file_size(partial), 0u);
  EXPECT_EQ(file_ranges().size(), 1u);  // not retried
  // With the variable removed, the next call fetches the whole file and completes.
  EXPECT_EQ(answer_text(download()), "null");
  EXPECT_EQ(read_file(final_file), repo.content());
}

TEST_F(DownloadTest, ARunningDownloadCannotBeJoinedOrRemoved) {
  repo.add_fault({FaultKind::kTrickle, 20});
  auto running = start_download();
  wait_for_first_block();
  // While the first download runs, a second download and an uninstall are both refused and the
  // partial file stays.
  EXPECT_EQ(answer_text(download()), "Dieses Modell wird bereits heruntergeladen oder entfernt.");
  EXPECT_EQ(answer_text(call("uninstall_model", {{"modelId", kSpeech}})),
            "Dieses Modell wird gerade heruntergeladen und kann nicht entfernt werden.");
  EXPECT_TRUE(fs::exists(partial));
  // The refused call must not have cleared the running download's requests.
  EXPECT_EQ(call("pause_model_download", {{"modelId", kSpeech}}).value(), "null");
  EXPECT_EQ(answer_text(running.get()), "DOWNLOAD_PAUSED");
  // The refused download made no file fetch of its own.
  EXPECT_EQ(file_ranges().size(), 1u);
  // Once the download is paused, uninstall succeeds and removes the whole folder.
  EXPECT_EQ(answer_text(call("uninstall_model", {{"modelId", kSpeech}})), "null");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DownloadTest, ListingFailuresEndTheCallBeforeAnyFileRequest) {
  nlohmann::json crowded = repo.listing();
  // Adding 512 more copies of the file entry pushes the listing over the file count it accepts.
  for (int i = 0; i < 512; ++i) crowded["siblings"].push_back(repo.file_entry());
  nlohmann::json without_file = repo.listing();
  // Dropping the sibling at index 1 removes the model file, according to the expected answer.
  without_file["siblings"].erase(1);
  struct ListingCase {
    int status;
    std::string body;
    std::string answer;  // start of the error text
  };
  // A listing with two siblings keys and a 9 MiB body of spaces are both judged invalid, like text
  // that is not JSON.
  const std::vector<ListingCase> cases = {
      {404, "{}", "Modellinformationen wurden abgelehnt: 404"},
      {500, "{}", "Modellinformationen wurden abgelehnt: 500"},
      {200, "kein JSON", "Modellinformationen sind ungültig: "},
      {200, R"({"siblings":[],"siblings":[]})", "Modellinformationen sind ungültig: "},
      {200, std::string(9 * 1024 * 1024, ' '), "Modellinformationen sind ungültig: "},
      {200, without_file.dump(), "Eine benötigte Modell-Datei wurde im Repository nicht gefunden."},
      {200, crowded.dump(), "Das Modell-Repository enthält zu viele Dateien."},
  };
  for (const auto& c : cases) {
    // Each case replaces the listing answer; the download ends before any file fetch.
    repo.answer_listing(c.status, c.body);
    auto answer = answer_text(download());
    EXPECT_TRUE(answer.starts_with(c.answer)) << c.answer << " / " << answer.substr(0, 200);
  }
  EXPECT_TRUE(file_ranges().empty());
}

TEST_F(DownloadTest, NoPlaceForTheModelEndsTheCallAfterTheListing) {
  // A file stands where the models folder belongs, so creating the model folder fails after the
  // listing has been read.
  write_file(app.data() / "models", "a file where the folder belongs");
  auto answer = answer_text(download());
  EXPECT_TRUE(answer.starts_with("Modellordner konnte nicht erstellt werden: ")) << answer;
  app.fail_data_folder("kein Zuhause");
  EXPECT_EQ(answer_text(download()),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Zuhause");
  EXPECT_EQ(hub->requests().size(), 2u);  // the two listings
  EXPECT_TRUE(file_ranges().empty());
}

TEST_F(DownloadTest, RequestsOutsideTheCatalogAreRefusedBeforeTheNetwork) {
  struct RefusalCase {
    nlohmann::json args;
    const char* answer;
  };
  // In order: an unknown id, a case variant, a catalog id paired with another model's repository,
  // an unknown repository, an empty file name and a file outside the catalog.
  const RefusalCase cases[] = {
      {{{"modelId", "other"}, {"repo", kRepo}}, "Diese Modellkennung ist nicht freigegeben."},
      {{{"modelId", "PARAKEET-TDT-0-6B-V3"}, {"repo", kRepo}},
       "Diese Modellkennung ist nicht freigegeben."},
      {{{"modelId", "lfm2-5-24b-a2b-ud-iq3-xxs"}, {"repo", kRepo}},
       "Dieses Modell-Repository ist nicht freigegeben."},
      {{{"modelId", kSpeech}, {"repo", "handy-computer/other"}},
       "Dieses Modell-Repository ist nicht freigegeben."},
      {{{"modelId", kSpeech}, {"repo", kRepo}, {"file", ""}},
       "Diese Modell-Datei ist nicht freigegeben."},
      {{{"modelId", kSpeech}, {"repo", kRepo}, {"file", "README.md"}},
       "Diese Modell-Datei ist nicht freigegeben."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer_text(call("download_model", c.args)), c.answer) << c.args.dump();
  // Every refusal comes before any request reaches the hub.
  EXPECT_TRUE(hub->requests().empty());
  // The catalog id was known, so a stale pause request was cleared all the same.
  ASSERT_TRUE(set_download_control("lfm2-5-24b-a2b-ud-iq3-xxs", DownloadControl::kPaused));
  (void)call("download_model", {{"modelId", "lfm2-5-24b-a2b-ud-iq3-xxs"}, {"repo", kRepo}});
  // The call failed on the repository check, yet the stale Paused entry for the catalog id was
  // reset to Running.
  EXPECT_EQ(download_control("lfm2-5-24b-a2b-ud-iq3-xxs"), DownloadControl::kRunning);
}

TEST_F(DownloadTest, OnlyTheCompiledInRootsAreTrustedWithoutATestRoot) {
  ::unsetenv("TAVRINO_TEST_MODEL_HUB_CA");
  auto answer = answer_text(download());
  EXPECT_TRUE(answer.starts_with("Modellinformationen konnten nicht geladen werden: ")) << answer;
  EXPECT_TRUE(file_ranges().empty());
}

}  // namespace
}  // namespace tavrino
