// Tool output parsing, WAV splitting and the model lookup, on files made by the tests.

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/macos_asr/transcription.h"
#include "engine/pipeline.h"
#include "support/test_app.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempFolder;

// Each format refusal in split_wav starts with this exact text, so the refusal test matches it as
// a prefix.
constexpr const char* kWrongFormatText =
    "Audio-Segmentierung: Erwartet wird 16-kHz-Mono-PCM mit 16 Bit.";

TEST(ParseResult, ReadsResultLinesAndSkipsTheRest) {
  struct Case {
    const char* name;
    std::string output;
    std::string text;   // expected text when it parses
    const char* error;  // expected error, or nullptr
  };
  // Each line that parses as a JSON object with a string 'text' is a result line, and every other
  // line is skipped. Texts are trimmed and joined with line feeds after carriage returns are
  // dropped, so 'a\r\n' and 'b\r\n' give 'a\nb'. A string 'error' on a later line still fails the
  // parse, while a non-string one is ignored.
  const Case cases[] = {
      {"log, empty line and a padded result", "loading model...\n\n{\"text\":\"  Hallo  \"}\n",
       "Hallo", nullptr},
      {"carriage returns are dropped", "{\"text\":\"a\"}\r\n{\"text\":\"b\"}\r\n", "a\nb", nullptr},
      {"empty text is a result line", "{\"text\":\"   \"}", "", nullptr},
      {"no result line", "log\n{\"segments\":[]}\n[1,2]\n", "",
       "Spracherkennung lieferte keine gültige Ergebniszeile."},
      {"a string error wins over text", "{\"text\":\"Hallo\"}\n{\"error\":\"GPU weg\"}", "",
       "Spracherkennung: GPU weg"},
      {"a non-string error is ignored", "{\"error\":5,\"text\":\"x\"}", "x", nullptr},
      {"a text that is not a string is no result line", "{\"text\":7}", "",
       "Spracherkennung lieferte keine gültige Ergebniszeile."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An offset of 0 leaves any segment times as they are.
    auto parsed = macos_asr::parse_result(c.output, 0);
    if (c.error) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(parsed->text, c.text);
    }
  }
}

TEST(ParseResult, MovesOnlyNonNegativeIntegerTimesByTheOffset) {
  // With an offset of 120,000, the times 1,500 and 2,300 become 121,500 and 122,300, and 0 becomes
  // 120,000. Fractions, negatives and strings stay as they are, a missing t1_ms is not added, and
  // the non-object 17 passes through. A value near the 64-bit unsigned maximum clamps to that
  // maximum instead of wrapping around.
  const std::string output = R"({"text":"x","segments":[)"
                             R"({"t0_ms":1500,"t1_ms":2300,"text":"a","speaker":1},)"
                             R"({"t0_ms":1.5,"t1_ms":-4,"text":"b"},)"
                             R"({"t0_ms":"12","text":"c"},)"
                             R"({"t0_ms":18446744073709551000,"t1_ms":0},)"
                             R"(17]})";
  auto parsed = macos_asr::parse_result(output, 120'000);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const json expected = json::parse(R"([{"t0_ms":121500,"t1_ms":122300,"text":"a","speaker":1},)"
                                    R"({"t0_ms":1.5,"t1_ms":-4,"text":"b"},)"
                                    R"({"t0_ms":"12","text":"c"},)"
                                    R"({"t0_ms":18446744073709551615,"t1_ms":120000},)"
                                    R"(17])");
  EXPECT_EQ(parsed->segments, expected);
}

// A 16-bit WAV of `frames` samples per channel whose sample k holds k modulo 32768, so a test
// can tell where every piece starts.
void write_wav(const fs::path& path, sf_count_t frames, int rate = 16'000, int channels = 1,
               int subformat = SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subformat;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed ASSERT in a void helper returns from the helper only, leaving the calling test to
  // fail on the missing file.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<short> block;
  for (sf_count_t k = 0; k < frames; ++k) {
    for (int c = 0; c < channels; ++c) block.push_back(static_cast<short>(k % 32768));
    // Samples are flushed every 65,536 values instead of building one buffer for the whole file.
    // The final write sends the remainder, which may be empty.
    if (block.size() >= 65'536) {
      sf_write_short(file, block.data(), static_cast<sf_count_t>(block.size()));
      block.clear();
    }
  }
  sf_write_short(file, block.data(), static_cast<sf_count_t>(block.size()));
  sf_close(file);
}

struct PieceInfo {
  sf_count_t frames = 0;
  short first = 0;
};

// Returns zero frames when the piece cannot be opened, which then fails the frame check. It reads
// only the first sample, the one that shows where the piece began in the input.
PieceInfo piece_info(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  short first = 0;
  sf_read_short(file, &first, 1);
  sf_close(file);
  // Every piece must itself be a 16 kHz mono 16-bit PCM WAV.
  EXPECT_EQ(info.samplerate, 16'000);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  return {info.frames, first};
}

TEST(SplitWav, CutsSixtySecondPiecesWithoutAnEmptyLastOne) {
  struct Case {
    sf_count_t frames;
    std::vector<sf_count_t> pieces;
  };
  // At 16 kHz a 60-second piece is 960,000 frames. 61 seconds give 960,000 and 16,000. Exactly 120
  // seconds give two full pieces and no empty third. One frame over 960,000 gives a final
  // one-frame piece.
  const Case cases[] = {
      {61 * 16'000, {960'000, 16'000}},
      {120 * 16'000, {960'000, 960'000}},
      {960'001, {960'000, 1}},
      {1, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    TempFolder folder;
    write_wav(folder.path() / "in.wav", c.frames);
    const fs::path segments = folder.path() / "segments";
    fs::create_directory(segments);
    auto pieces = macos_asr::split_wav(folder.path() / "in.wav", segments);
    ASSERT_TRUE(pieces.ok()) << pieces.error();
    ASSERT_EQ(pieces->size(), c.pieces.size());
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      char name[32];
      // Pieces are named chunk-000000.wav, chunk-000001.wav and so on, in order.
      std::snprintf(name, sizeof name, "chunk-%06zu.wav", k);
      EXPECT_EQ((*pieces)[k], segments / name);
      const PieceInfo info = piece_info((*pieces)[k]);
      EXPECT_EQ(info.frames, c.pieces[k]);
      // Piece k starts at input frame k × 960,000, so its first sample is that number modulo
      // 32768; for k = 1 this is 9,728.
      EXPECT_EQ(info.first, static_cast<short>((k * 960'000) % 32768)) << "piece " << k;
      // Decrypted audio: private whatever the umask lets through.
      EXPECT_EQ(fs::status((*pieces)[k]).permissions(),
                fs::perms::owner_read | fs::perms::owner_write)
          << "piece " << k;
    }
    // The folder holds the pieces and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(segments), fs::directory_iterator()),
              static_cast<long>(c.pieces.size()));
  }
}

TEST(SplitWav, RefusesWhatIsNotSixteenKilohertzMonoPcm) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string error_prefix;
  };
  // The format refusals share one text and an empty file gets its own. An unreadable file and a
  // missing file share a prefix that is followed by further detail.
  const Case cases[] = {
      {"stereo", [](const fs::path& p) { write_wav(p, 100, 16'000, 2); }, kWrongFormatText},
      {"44.1 kHz", [](const fs::path& p) { write_wav(p, 100, 44'100); }, kWrongFormatText},
      {"float samples", [](const fs::path& p) { write_wav(p, 100, 16'000, 1, SF_FORMAT_FLOAT); },
       kWrongFormatText},
      {"no samples", [](const fs::path& p) { write_wav(p, 0); },
       "Die Audiodatei enthält keine Audiodaten."},
      {"not a WAV", [](const fs::path& p) { std::ofstream(p) << "kein Audio"; },
       "Audio-Segmentierung: WAV konnte nicht gelesen werden: "},
      {"missing", [](const fs::path&) {}, "Audio-Segmentierung: WAV konnte nicht gelesen werden: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path wav = folder.path() / (std::string(c.name) + ".wav");
    // For 'missing', make creates nothing, so the path does not exist.
    c.make(wav);
    auto pieces = macos_asr::split_wav(wav, folder.path());
    ASSERT_FALSE(pieces.ok());
    EXPECT_TRUE(pieces.error().starts_with(c.error_prefix)) << pieces.error();
  }
}

// Lays out a models folder holding one installed documentation model: a folder named by its id,
// with the model file inside. The file's content plays no part in the lookup.
class LocalGguf : public ::testing::Test {
 protected:
  void SetUp() override {
    models = folder.path() / "data" / "models";
    fs::create_directories(models / "lfm2-5-24b-a2b-ud-iq3-xxs");
    std::ofstream(models / "lfm2-5-24b-a2b-ud-iq3-xxs" / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf")
        << "gguf";
  }
  // Looks up the fixture's model id as a documentation model under the given folder.
  Result<fs::path> documentation(const fs::path& folder_of_models) {
    return local_gguf(folder_of_models, "lfm2-5-24b-a2b-ud-iq3-xxs", kDocumentationModelLabel,
                      ModelKind::kDocumentation);
  }
  TempFolder folder;
  fs::path models;
};

TEST_F(LocalGguf, AnswersTheCanonicalFileOfAnInstalledModel) {
  // A relative link target resolves against the link's own folder, so linked-data points at data.
  // The lookup must return the fully resolved path of the real file, not the path through the
  // link.
  fs::create_directory_symlink("data", folder.path() / "linked-data");
  auto found = documentation(folder.path() / "linked-data" / "models");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found,
            fs::canonical(models / "lfm2-5-24b-a2b-ud-iq3-xxs" / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf"));
}

TEST_F(LocalGguf, RefusesUnknownWrongMissingAndEscapingModels) {
  // A file with the model's file name outside the models folder, for the links in the cases to
  // point at.
  const fs::path outside = folder.path() / "elsewhere";
  fs::create_directories(outside);
  std::ofstream(outside / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf") << "gguf";
  // A sibling whose name starts like the models folder: a text comparison would let it pass.
  fs::create_directories(folder.path() / "data" / "models-old");
  std::ofstream(folder.path() / "data" / "models-old" / "x.gguf") << "gguf";

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string id;
    ModelKind kind;
    std::string error;
  };
  const std::string doc = "lfm2-5-24b-a2b-ud-iq3-xxs";
  const fs::path model_folder = models / doc;
  const fs::path model_file = model_folder / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf";
  // An id of the other kind is refused for its kind. Every link that resolves outside the models
  // folder, including into models-old, is refused as lying outside, and a folder standing where
  // the model file should be gets that same message.
  const Case cases[] = {
      {"unknown id", [] {}, "llama-7b", ModelKind::kDocumentation,
       "Unbekanntes Dokumentationsmodell."},
      {"speech model asked as documentation", [] {}, "parakeet-tdt-0-6b-v3",
       ModelKind::kDocumentation, "Dokumentationsmodell hat den falschen Modelltyp."},
      {"model folder missing", [&] { fs::remove_all(model_folder); }, doc,
       ModelKind::kDocumentation, "Dokumentationsmodell wurde nicht gefunden."},
      {"model file missing", [&] { fs::remove(model_file); }, doc, ModelKind::kDocumentation,
       "Dokumentationsmodell ist unvollständig."},
      {"model folder linked outside",
       [&] {
         fs::remove_all(model_folder);
         fs::create_directory_symlink(outside, model_folder);
       },
       doc, ModelKind::kDocumentation, "Dokumentationsmodell liegt außerhalb des Modellordners."},
      {"model folder linked to a sibling with the same prefix",
       [&] {
         fs::remove_all(model_folder);
         fs::create_directory_symlink(folder.path() / "data" / "models-old", model_folder);
         std::ofstream(folder.path() / "data" / "models-old" / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf")
             << "g";
       },
       doc, ModelKind::kDocumentation, "Dokumentationsmodell liegt außerhalb des Modellordners."},
      {"model file linked outside",
       [&] {
         fs::remove(model_file);
         fs::create_symlink(outside / "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf", model_file);
       },
       doc, ModelKind::kDocumentation, "Dokumentationsmodell liegt außerhalb des Modellordners."},
      {"model file is a folder",
       [&] {
         fs::remove(model_file);
         fs::create_directory(model_file);
       },
       doc, ModelKind::kDocumentation, "Dokumentationsmodell liegt außerhalb des Modellordners."},
      {"models folder missing", [&] { fs::remove_all(models); }, doc, ModelKind::kDocumentation,
       "Modellordner wurde nicht gefunden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have removed the models folder, put a link in place of the model folder,
    // or put a folder in place of the file. The first SetUp brings back the parent folders,
    // remove_all deletes the model folder or the link itself (never the link's target), and the
    // second SetUp recreates the model folder and file fresh.
    SetUp();
    fs::remove_all(model_folder);
    SetUp();
    c.arrange();
    auto found = local_gguf(models, c.id, kDocumentationModelLabel, c.kind);
    ASSERT_FALSE(found.ok()) << *found;
    EXPECT_EQ(found.error(), c.error);
  }
}

}  // namespace
}  // namespace tavrino
