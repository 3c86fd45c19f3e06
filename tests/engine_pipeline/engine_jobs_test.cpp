// run_engine end to end through the router: a stored recording is decrypted, converted by our
// converter, cut into pieces and recognised piece by piece by the transcribe-cli stand-in, which
// names the test tone each piece holds; documentation and reports come from the llama-server
// stand-in of the engine core tests.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Id of the documentation model, matching the second folder install_models creates.
constexpr const char* kDocModel = "lfm2-5-24b-a2b-ud-iq3-xxs";

// Puts the operation into the fields and nests them under "request";
// request("summarize_transcript", {{"source_text", "T"}}) gives {"request": {"source_text": "T",
// "operation": "summarize_transcript"}}.
json request(const std::string& operation, json fields) {
  fields["operation"] = operation;
  return json{{"request", fields}};
}

class EngineJobs : public ::testing::Test {
 protected:
  // The hardware variable is set before the vault, models and programs are prepared, and the test
  // bodies rely on all three being in place.
  void SetUp() override {
    env.set("TAVRINO_TEST_HARDWARE", "metal");
    client.set_up_vault();
    client.install_models();
    client.install_engine_programs();
  }
  // entries_of answers an empty list for a folder that is missing as well as for an empty one, so
  // either passes.
  void TearDown() override {
    // Whatever a job did, it leaves no audio behind.
    EXPECT_EQ(client.entries_of("audio-runtime"), std::vector<std::string>{});
    EXPECT_EQ(client.entries_of("audio-normalized"), std::vector<std::string>{});
  }
  // 60 s of 440 Hz then 1 s of 880 Hz, as AAC in M4A, stored in the vault.
  std::string stored_two_piece_recording() {
    // The 60 s tone and the 1 s tone end up in separate pieces, which the tests below rely on to
    // see two pieces.
    const fs::path file = client.app().root() / "sitzung.m4a";
    make_tone_recording(file, {{440, 60}, {880, 1}});
    return client.store(file, "sitzung.m4a");
  }
  std::string stored_short_recording(int hz = 440) {
    const fs::path file = client.app().root() / "kurz.wav";
    // A 2 s uncompressed WAV gives a single piece.
    make_tone_recording(file, {{hz, 2}}, "pcm_s16le");
    return client.store(file, "kurz.wav");
  }

  // env is declared before client, so client and its app are destroyed first and the variables are
  // restored only after that.
  ScopedEnv env;
  EngineClient client;
};

TEST_F(EngineJobs, ProcessRecordingKeepsPieceOrderAndShiftsTimesOntoTheRecording) {
  const std::string stored = stored_two_piece_recording();
  auto answer = client.call(
      "run_engine",
      request("process_recording", {{"audio_path", stored}, {"llm_model_id", kDocModel}}));
  ASSERT_TRUE(answer.ok()) << answer.error();

  // Piece texts are joined with a newline in piece order.
  EXPECT_EQ((*answer)["transcript"], "ton 440\nton 880");
  const json& sentences = (*answer)["sentences"];
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(sentences[0]["t0_ms"], 0);
  EXPECT_EQ(sentences[0]["t1_ms"], 60'000);
  EXPECT_EQ(sentences[0]["p"], 0.5);  // members the engine does not read pass through
  // The second piece's times are shifted by the first piece's 60 000 ms; its end is given a range
  // because the encoded length of the 1 s tone need not be exactly 1000 ms.
  EXPECT_EQ(sentences[1]["t0_ms"], 60'000);
  EXPECT_GE(sentences[1]["t1_ms"].get<int>(), 60'990);
  EXPECT_LE(sentences[1]["t1_ms"].get<int>(), 61'100);
  EXPECT_EQ((*answer)["summary"], "Antwort des Modells");
  EXPECT_EQ((*answer)["summary_error"], nullptr);

  // JSON comparison is exact, so the per-piece events must carry only stage and message, with no
  // type member.
  const json expected_events = json::array({
      {{"type", "progress"}, {"stage", "asr"}, {"message", "Audio wird lokal transkribiert."}},
      {{"stage", "asr"}, {"message", "Audioabschnitt 1 von 2 wird transkribiert."}},
      {{"stage", "asr"}, {"message", "Audioabschnitt 2 von 2 wird transkribiert."}},
      {{"type", "progress"}, {"stage", "llm"}, {"message", "Dokumentation wird lokal erstellt."}},
  });
  EXPECT_EQ(client.events(), expected_events);
}

TEST_F(EngineJobs, TranscribeRecordingRunsTheToolAsTheProtocolSays) {
  const fs::path log = client.app().root() / "tool.log";
  // The variable is set before the run so that the tool writes its command line into this log.
  env.set("TAVRINO_STANDIN_LOG", log.string());
  const std::string stored = stored_short_recording(660);
  auto answer = client.call(
      "run_engine",
      request("transcribe_recording", {{"audio_path", stored}, {"llm_model_id", kDocModel}}));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(
      *answer,
      (json{{"transcript", "ton 660"},
            {"sentences", {{{"t0_ms", 0}, {"t1_ms", 2000}, {"text", "ton 660"}, {"p", 0.5}}}}}));

  // One run per piece, in the engine folder, with the list file of the segment folder.
  std::ifstream in(log);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // The log line is tab-separated; it starts with the engine folder, and the piece list file sits
  // in a folder under "audio-runtime".
  const std::string engine = client.app().engine_folder().string();
  // The model path is compared after fs::canonical, so the engine must pass the resolved path of
  // the model folder.
  const std::string model =
      (fs::canonical(client.app().data() / "models" / "parakeet-tdt-0-6b-v3") /
       "parakeet-tdt-0.6b-v3-Q4_K_M.gguf")
          .string();
  EXPECT_TRUE(line.starts_with(engine + "\t--batch\t" +
                               (client.app().data() / "audio-runtime").string() + "/"))
      << line;
  EXPECT_TRUE(line.find("-asr-segments/batch.list\t--batch-jsonl\t-m\t" + model +
                        "\t--backend\tmetal") != std::string::npos)
      << line;
  // Exactly one logged run, because the 2 s recording is one piece.
  EXPECT_FALSE(std::getline(in, line));
}

TEST_F(EngineJobs, RecognitionFailuresAnswerTheirTextsAndLeaveNoFiles) {
  const std::string stored = stored_two_piece_recording();
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    std::string error;
  };
  // Piece failures carry the number of the failing piece and the piece count; "no speech anywhere"
  // and the device cases have no piece prefix.
  const Case cases[] = {
      {"tool reports an error", "TAVRINO_STANDIN_ASR", "error",
       "Audioabschnitt 1 von 2: Spracherkennung: Modell defekt"},
      {"second piece reports an error", "TAVRINO_STANDIN_ASR", "error-on-880",
       "Audioabschnitt 2 von 2: Spracherkennung: Modell defekt"},
      {"no result line", "TAVRINO_STANDIN_ASR", "no-result",
       "Audioabschnitt 1 von 2: Spracherkennung lieferte keine gültige Ergebniszeile."},
      {"failure status with a parsed result", "TAVRINO_STANDIN_ASR", "exit-3",
       "Audioabschnitt 1 von 2: Spracherkennung beendet mit Status exit status: 3."},
      {"no speech anywhere", "TAVRINO_STANDIN_ASR", "empty",
       "Die Spracherkennung hat keine Sprache erkannt. Bitte Aufnahme und Lautstärke prüfen."},
      {"device probe fails", "TAVRINO_STANDIN_PROBE", "fail",
       "Keine Metal-fähige Apple-Silicon-GPU für die Spracherkennung erkannt."},
      {"only a CUDA device", "TAVRINO_STANDIN_DEVICES", "0: kind=cuda type=gpu\n",
       "Keine Metal-fähige Apple-Silicon-GPU für die Spracherkennung erkannt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mode is scoped to one case, so each variable is restored before the next case sets its own.
    ScopedEnv mode;
    mode.set(c.variable, c.value);
    // Both operations are checked against the same text, and the two folders must be empty after
    // each run.
    for (const char* operation : {"transcribe_recording", "process_recording"}) {
      EXPECT_EQ(client.error_of("run_engine", request(operation, {{"audio_path", stored},
                                                                  {"llm_model_id", kDocModel}})),
                c.error)
          << operation;
      EXPECT_EQ(client.entries_of("audio-runtime"), std::vector<std::string>{});
      EXPECT_EQ(client.entries_of("audio-normalized"), std::vector<std::string>{});
    }
  }
}

TEST_F(EngineJobs, ConversionAndInstallationFailures) {
  const fs::path junk = client.app().root() / "kaputt.m4a";
  std::ofstream(junk) << "kein Audio, nur Text";
  const std::string broken = client.store(junk, "kaputt.m4a");
  const std::string fine = stored_short_recording();
  const json broken_job =
      request("transcribe_recording", {{"audio_path", broken}, {"llm_model_id", kDocModel}});
  const json fine_job =
      request("transcribe_recording", {{"audio_path", fine}, {"llm_model_id", kDocModel}});

  // The converter's own error text follows the fixed prefix.
  const std::string converter_error = client.error_of("run_engine", broken_job);
  EXPECT_TRUE(
      converter_error.starts_with("Die Audiodatei konnte nicht konvertiert werden: Error: "))
      << converter_error;

  // With the recognition program missing, the answer names the missing installation and no
  // converted file remains.
  fs::remove(client.app().engine_folder() / "transcribe-cli");
  EXPECT_EQ(client.error_of("run_engine", fine_job),
            "Die lokale Spracherkennung ist nicht installiert.");
  EXPECT_EQ(client.entries_of("audio-normalized"), std::vector<std::string>{});

  // The order of the two removals matters: once afconvert is gone too, its start failure is what
  // the job reports.
  fs::remove(client.app().engine_folder() / "afconvert");
  const std::string missing_converter = client.error_of("run_engine", fine_job);
  EXPECT_TRUE(missing_converter.starts_with("Audio-Konvertierung konnte nicht gestartet werden: "))
      << missing_converter;
}

TEST_F(EngineJobs, AFailingDocumentationStillAnswersTheTranscript) {
  // The llama variable is set before the job so the documentation request fails; the transcript
  // must still be answered, with the failure in summary_error.
  env.set("TAVRINO_LLAMA_STANDIN_MODE", "500-body");
  const std::string stored = stored_short_recording(550);
  auto answer = client.call(
      "run_engine",
      request("process_recording", {{"audio_path", stored}, {"llm_model_id", kDocModel}}));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ((*answer)["transcript"], "ton 550");
  EXPECT_EQ((*answer)["summary"], nullptr);
  ASSERT_TRUE((*answer)["summary_error"].is_string());
  EXPECT_TRUE((*answer)["summary_error"].get<std::string>().starts_with(
      "Der lokale Dokumentationsserver hat einen Fehler gemeldet"))
      << (*answer)["summary_error"];
}

TEST_F(EngineJobs, ModelAndHardwareChecksComeBeforeAnyDecryption) {
  const std::string stored = stored_short_recording();
  // A locked vault would make decryption fail with its own text; these checks must answer first.
  ASSERT_TRUE(client.call("lock_vault").ok());
  const fs::path models = client.app().data() / "models";
  const fs::path outside = client.app().root() / "fremd";
  fs::create_directories(outside);
  // A model file that exists but lies outside the models folder, the target of the symlink case.
  std::ofstream(outside / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf") << "GGUF";

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string model;
    std::string error;
  };
  const Case cases[] = {
      {"documentation model missing", [&] { fs::remove_all(models / kDocModel); }, kDocModel,
       "Dokumentationsmodell wurde nicht gefunden."},
      {"model folder linked outside the models folder",
       [&] {
         fs::remove_all(models / kDocModel);
         fs::create_directory_symlink(outside, models / kDocModel);
       },
       kDocModel, "Dokumentationsmodell liegt außerhalb des Modellordners."},
      {"speech model given as documentation model", [] {}, "parakeet-tdt-0-6b-v3",
       "Dokumentationsmodell hat den falschen Modelltyp."},
      {"unknown model", [] {}, "gpt-5", "Unbekanntes Dokumentationsmodell."},
      {"no models folder", [&] { fs::remove_all(models); }, kDocModel,
       "Modellordner wurde nicht gefunden."},
      {"no local inference", [&] { env.set("TAVRINO_TEST_HARDWARE", "unsupported"); }, kDocModel,
       "Lokale Inferenz benötigt Apple Silicon mit mindestens 16 GB Unified Memory."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Models are installed again before each case, because earlier cases remove files or folders.
    client.install_models();
    c.arrange();
    for (const char* operation : {"transcribe_recording", "process_recording"}) {
      EXPECT_EQ(client.error_of("run_engine", request(operation, {{"audio_path", stored},
                                                                  {"llm_model_id", c.model}})),
                c.error);
    }
    // summarize_transcript has no recording, so this shows the same checks apply without
    // decryption.
    EXPECT_EQ(
        client.error_of("run_engine", request("summarize_transcript", {{"source_text", "Text"},
                                                                       {"llm_model_id", c.model}})),
        c.error);
    std::error_code ec;
    // fs::remove deletes a symlink itself, not its target; for a real, non-empty model folder it
    // fails, and ec swallows that.
    fs::remove(models / kDocModel, ec);  // the link, when the case made one
  }
  // No progress event was sent in any case, so every check answers before the job starts.
  EXPECT_EQ(client.events(), json::array());

  // With the models in place the locked vault is what stops the job.
  env.set("TAVRINO_TEST_HARDWARE", "metal");
  client.install_models();
  EXPECT_EQ(
      client.error_of("run_engine", request("transcribe_recording",
                                            {{"audio_path", stored}, {"llm_model_id", kDocModel}})),
      "Tresor ist gesperrt.");
}

TEST_F(EngineJobs, MissingSpeechModelIsFoundAfterDecryptionAndTheCopyIsRemoved) {
  const std::string stored = stored_short_recording();
  fs::remove_all(client.app().data() / "models" / "parakeet-tdt-0-6b-v3");
  // The vault is unlocked here, so the missing speech model is reported after decryption.
  EXPECT_EQ(
      client.error_of("run_engine", request("process_recording",
                                            {{"audio_path", stored}, {"llm_model_id", kDocModel}})),
      "Spracherkennungsmodell wurde nicht gefunden.");
  // A documentation model given as speech model is rejected by its type.
  EXPECT_EQ(
      client.error_of("run_engine", request("process_recording", {{"audio_path", stored},
                                                                  {"llm_model_id", kDocModel},
                                                                  {"asr_model_id", kDocModel}})),
      "Spracherkennungsmodell hat den falschen Modelltyp.");
}

TEST_F(EngineJobs, SummarizeTranscript) {
  auto answer = client.call(
      "run_engine", request("summarize_transcript",
                            {{"source_text", "  Patientin berichtet von Schlafproblemen.  "},
                             {"llm_model_id", kDocModel}}));
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Leading and trailing whitespace of the source is trimmed, and summarize_transcript sends no
  // progress events.
  EXPECT_EQ(*answer, (json{{"summary", "Antwort des Modells"}}));
  EXPECT_EQ(client.events(), json::array());
  // A source of only whitespace counts as missing.
  EXPECT_EQ(
      client.error_of("run_engine", request("summarize_transcript", {{"source_text", " \n\t "},
                                                                     {"llm_model_id", kDocModel}})),
      "Für die Zusammenfassung fehlt ein Transkript.");
}

// A 1 x 1 PNG header: enough for the engine's header check.
std::vector<std::uint8_t> tiny_png() {
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
          'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,  0,   0};
}

std::string upload(EngineClient& client, const std::string& name,
                   const std::vector<std::uint8_t>& bytes) {
  // begin_report_upload answers a handle; the whole file then goes in one chunk at offset 0.
  auto handle = client.call("begin_report_upload", {{"filename", name}, {"size", bytes.size()}});
  EXPECT_TRUE(handle.ok()) << handle.error();
  // When begin fails, an empty string stands for the handle.
  if (!handle) return {};
  auto appended =
      client.call("append_report_upload", {{"handle", *handle}, {"offset", 0}, {"chunk", bytes}});
  EXPECT_TRUE(appended.ok()) << appended.error();
  return handle->get<std::string>();
}

// The chat requests the language-model stand-in received, in order.
std::vector<json> chat_requests(const fs::path& record) {
  std::vector<json> chats;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    // parse without exceptions gives a discarded value on a bad line, which is not an object, so
    // such lines are skipped.
    json event = json::parse(line, nullptr, false);
    if (event.is_object() && event["event"] == "chat") chats.push_back(event["body"]);
  }
  return chats;
}

TEST_F(EngineJobs, ProcessReport) {
  const fs::path record = client.app().root() / "llm.jsonl";
  env.set("TAVRINO_LLAMA_STANDIN_RECORD", record.string());
  const std::string source(20'000, 'x');
  // A source of 20 000 characters is accepted; the "source too long" case below adds one more
  // character and is rejected.
  auto answer = client.call("run_engine",
                            request("process_report", {{"source_text", "\n  " + source + "  \n"},
                                                       {"llm_model_id", kDocModel}}));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, (json{{"content", "Antwort des Modells"}}));
  const json done = json::array({
      {{"type", "progress"}, {"stage", "report"}, {"message", "Bericht wird lokal erstellt."}},
      {{"type", "progress"}, {"stage", "report"}, {"message", "Bericht wird fertiggestellt."}},
  });
  EXPECT_EQ(client.events(), done);
  // One call: the fixed report system prompt, the default report prompt and the trimmed source
  // fenced as data, at the lowest temperature the server takes.
  const auto chats = chat_requests(record);
  ASSERT_EQ(chats.size(), 1u);
  const json& messages = chats[0]["messages"];
  EXPECT_TRUE(messages[0]["content"].get<std::string>().starts_with(
      "Du bist ein präziser psychologischer Dokumentationsassistent."));
  const std::string user = messages[1]["content"];
  EXPECT_TRUE(user.starts_with(
      "Erstelle einen sachlichen psychotherapeutischen Bericht. Erfinde keine Angaben.\n\n"))
      << user.substr(0, 200);
  // The source appears between newlines, with the spaces and newlines around it in the request
  // trimmed away.
  EXPECT_NE(user.find("\n" + source + "\n"), std::string::npos);
  EXPECT_FLOAT_EQ(chats[0]["temperature"].get<float>(), 0.1f);

  struct Case {
    const char* name;
    std::string source;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
    std::string error;
    bool started;  // whether "Bericht wird lokal erstellt." is sent before the failure
  };
  const Case cases[] = {
      {"source too long",
       source + "y",
       {},
       "Die Quelldokumente sind für einen Bericht auf diesem Mac zu umfangreich. Bitte wählen Sie "
       "kürzere Dokumente mit den wichtigsten Fallangaben.",
       false},
      {"no source", " \n ", {}, "Für den Bericht fehlt eine Textquelle.", false},
      {"an image the model cannot read",
       "Befund",
       {{"notiz.PNG", tiny_png()}},
       "Bildquelle erkannt, aber für das ausgewählte lokale Modell fehlt die passende "
       "mmproj-Datei.",
       true},
      {"a document given as image",
       "Befund",
       {{"brief.pdf", {1, 2, 3}}},
       "Bild-Handle verweist nicht auf ein Bild.",
       false},
      {"an image with a broken header",
       "Befund",
       {{"notiz.png", {1, 2, 3}}},
       "Bildformat ist ungültig oder wird nicht unterstützt.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Events accumulate across cases, so each case compares only the count it added.
    const std::size_t events_before = client.events().size();
    json handles = json::array();
    // Each image is uploaded first and passed to the job by its handle.
    for (const auto& [name, bytes] : c.images) handles.push_back(upload(client, name, bytes));
    EXPECT_EQ(
        client.error_of("run_engine", request("process_report", {{"source_text", c.source},
                                                                 {"llm_model_id", kDocModel},
                                                                 {"vision_handles", handles}})),
        c.error);
    // Only the unreadable-image case fails after the first progress message; the others fail
    // before any event.
    EXPECT_EQ(client.events().size(), events_before + (c.started ? 1 : 0));
    // Handles are released so that uploads do not carry into the next case.
    ASSERT_TRUE(client.call("release_report_uploads", {{"handles", handles}}).ok());
  }
}

}  // namespace
}  // namespace tavrino::testing
