/*
 * Checks the engine's request layer in three stages. validate_engine_request runs size and shape
 * checks on the raw JSON and answers with a German error text. parse_engine_request turns a
 * request into one variant per operation. validate_vision_image checks an image's extension,
 * header and pixel size. Each test walks a table of cases and prints the case's name or byte count
 * when one fails.
 */
#include "engine/request/engine_request.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/request/vision_image.h"

namespace tavrino {
namespace {
using nlohmann::json;

// Handles of exactly 32 characters pass; the 31-character case below gets the too-many text.
const std::string kHandle(32, 'a');

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// update merges extra over the base, so summarize({{"source_text", 5}}) yields a request whose
// source_text is the number 5.
json summarize(json extra = json::object()) {
  json request = {
      {"operation", "summarize_transcript"}, {"llm_model_id", "m"}, {"source_text", "Text"}};
  request.update(extra);
  return request;
}

// Validation lets through what it does not look at: a top-level array, or a numeric source_text,
// passes here and is rejected only by parse_engine_request in the test below.
TEST(ValidateEngineRequest, RawChecksInTheirOrder) {
  struct Case {
    const char* name;
    json request;
    std::string error;  // empty: accepted
  };
  // One text covers more than three handles and also any entry that is not a 32-character string,
  // such as a 31-character text or a number. A non-array value gets "Ungültige Bild-Handles."
  // instead, and an empty array passes.
  const std::string too_many = "Maximal drei gültige Bild-Handles sind zulässig.";
  // Limits count characters, not bytes: 500,000 "ä" (1,000,000 bytes) passes for source_text while
  // 500,001 "a" fails, and 20,000 "€" (60,000 bytes) passes for report_prompt. Any vision_images
  // key, even null or empty, is refused whatever the operation.
  const Case cases[] = {
      {"plain request", summarize(), ""},
      {"not an object is left to the parse", json::array({1, 2}), ""},
      {"vision_images even empty",
       {{"operation", "process_recording"}, {"vision_images", json::array()}},
       "Bilddaten müssen über begrenzte Upload-Blöcke übertragen werden."},
      {"vision_images null", summarize({{"vision_images", nullptr}}),
       "Bilddaten müssen über begrenzte Upload-Blöcke übertragen werden."},
      // Counted in characters: two bytes each do not count twice.
      {"source_text 500,000 characters", summarize({{"source_text", repeat("ä", 500'000)}}), ""},
      {"source_text 500,001 characters", summarize({{"source_text", repeat("a", 500'001)}}),
       "source_text überschreitet das sichere Größenlimit."},
      {"transcript belongs to no variant", summarize({{"transcript", repeat("a", 600'000)}}),
       "transcript überschreitet das sichere Größenlimit."},
      {"first key of the table decides",
       summarize({{"source_text", repeat("a", 500'001)}, {"report_prompt", repeat("a", 20'001)}}),
       "source_text überschreitet das sichere Größenlimit."},
      {"documentation_prompt", summarize({{"documentation_prompt", repeat("a", 20'001)}}),
       "documentation_prompt überschreitet das sichere Größenlimit."},
      {"report_prompt at its limit", summarize({{"report_prompt", repeat("€", 20'000)}}), ""},
      {"source_text as a number passes here", summarize({{"source_text", 5}}), ""},
      {"handles null", summarize({{"vision_handles", nullptr}}), "Ungültige Bild-Handles."},
      {"handles as a text", summarize({{"vision_handles", kHandle}}), "Ungültige Bild-Handles."},
      {"handles empty", summarize({{"vision_handles", json::array()}}), ""},
      {"three handles", summarize({{"vision_handles", {kHandle, kHandle, kHandle}}}), ""},
      {"four handles", summarize({{"vision_handles", {kHandle, kHandle, kHandle, kHandle}}}),
       too_many},
      {"31-byte handle", summarize({{"vision_handles", {std::string(31, 'a')}}}), too_many},
      {"handle as a number", summarize({{"vision_handles", {32}}}), too_many},
  };
  // With two texts too long, the error names source_text, although nlohmann::json keeps object
  // keys sorted and so puts report_prompt first: the validator follows its own key order.
  for (const Case& c : cases) {
    auto checked = validate_engine_request(c.request);
    // A success becomes the empty string, so it matches only the empty error of an accepted case.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.name;
  }
}

// Unknown keys are ignored, and texts left out of the request come back as empty optionals.
TEST(ParseEngineRequest, VariantsAndOptionalTexts) {
  auto parsed = parse_engine_request(json::parse(R"({
      "operation": "process_report", "llm_model_id": "m", "source_text": "Quelle",
      "report_prompt": "", "vision_handles": ["h1"], "unknown": 1})"));
  ASSERT_TRUE(parsed);
  const auto& report = std::get<ProcessReport>(*parsed);
  EXPECT_EQ(report.source_text, "Quelle");
  // Present but empty stays empty; only an absent text later takes the default.
  EXPECT_EQ(report.report_prompt, std::optional<std::string>(""));
  EXPECT_EQ(report.vision_handles, std::vector<std::string>{"h1"});
  EXPECT_EQ(llm_model_id(*parsed), "m");

  auto recording = parse_engine_request(
      json::parse(R"({"operation": "process_recording", "audio_path": "a", "llm_model_id": "x"})"));
  ASSERT_TRUE(recording);
  const auto& process = std::get<ProcessRecording>(*recording);
  EXPECT_FALSE(process.asr_model_id);
  EXPECT_FALSE(process.documentation_prompt);
  EXPECT_EQ(llm_model_id(*recording), "x");
}

// Failures cover a missing or misspelled operation, a missing or non-text source_text, a missing
// audio_path, a non-text handle or prompt, and a top level that is not an object; all must give
// the same text.
TEST(ParseEngineRequest, EveryFailureHasTheOneText) {
  const char* cases[] = {
      R"({"llm_model_id": "m", "source_text": "t"})",
      R"({"operation": "summarise", "llm_model_id": "m", "source_text": "t"})",
      R"({"operation": "summarize_transcript", "llm_model_id": "m"})",
      R"({"operation": "summarize_transcript", "llm_model_id": "m", "source_text": 5})",
      R"({"operation": "transcribe_recording", "llm_model_id": "m", "asr_model_id": "a"})",
      R"({"operation": "process_report", "llm_model_id": "m", "source_text": "t",
          "vision_handles": [1]})",
      R"({"operation": "process_recording", "audio_path": "a", "llm_model_id": "m",
          "documentation_prompt": 3})",
      R"(["summarize_transcript"])",
      R"("summarize_transcript")",
  };
  for (const char* text : cases) {
    auto parsed = parse_engine_request(json::parse(text));
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "Lokale Verarbeitungsanfrage ist unvollständig oder ungültig.");
  }
}

// Image bytes are built here, byte by byte, so each case shows the header it tests.
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height) {
  // The eight signature bytes and the start of the IHDR chunk (length 13, then its type) are
  // followed by width and height, so 24 bytes make a valid case.
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                     0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t value : {width, height}) {
    // Big-endian, most significant byte first: 8192 becomes 00 00 20 00.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((value >> shift) & 0xFF);
  }
  return bytes;
}

using Bytes = std::vector<std::uint8_t>;

Bytes segment(std::uint8_t marker, const Bytes& payload) {
  // The length field counts its own two bytes but not the marker: a six-byte frame payload gives
  // 00 08.
  const std::size_t length = payload.size() + 2;
  Bytes bytes = {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length & 0xFF)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

Bytes frame(std::uint16_t width, std::uint16_t height) {
  // Height comes before width, each 16-bit big-endian, and no component entries follow the count
  // of 3.
  return {8,
          static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width),
          3};
}

Bytes jpeg(std::initializer_list<Bytes> parts) {
  Bytes bytes = {0xFF, 0xD8};
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

TEST(ValidateVisionImage, HeadersAndDimensions) {
  const std::string format = "Bildformat ist ungültig oder wird nicht unterstützt.";
  const std::string dimensions = "Bildabmessungen überschreiten das sichere Limit.";
  // Losing the last byte cuts the height short, which must give the format error.
  Bytes truncated_png = png(10, 10);
  truncated_png.pop_back();
  Bytes not_ihdr = png(10, 10);
  not_ihdr[12] = 'X';
  struct Case {
    const char* name;
    Bytes data;
    std::string error;
  };
  // 8192 × 3051 = 24,993,792 pixels passes, but 8192 × 3052 = 25,001,984 fails. 8193 × 1 also
  // fails, so one side alone can be too large. Zero sides and 0xFFFFFFFF sides get the dimension
  // text. Extensions match without case, and JPEG bytes named .png are a format error.
  const Case cases[] = {
      {"scan.png", png(8192, 3051), ""},
      {"scan.png", png(8192, 3052), dimensions},
      {"scan.png", png(8193, 1), dimensions},
      {"scan.png", png(0, 10), dimensions},
      {"scan.png", png(0xFFFFFFFF, 0xFFFFFFFF), dimensions},
      {"scan.PNG", png(100, 50), ""},
      {"scan.png", truncated_png, format},
      {"scan.png", not_ihdr, format},
      {"scan.png", jpeg({segment(0xC0, frame(10, 10))}), format},
      {"scan.gif", png(10, 10), format},
      {"foto.jpg", jpeg({segment(0xC0, frame(640, 480))}), ""},
      {"foto.JPEG", jpeg({segment(0xE0, {'J', 'F', 'I', 'F', 0}), segment(0xC0, frame(64, 48))}),
       ""},
      // A Huffman table (C4) is no frame header; the progressive frame (C2) after it is.
      {"foto.jpg", jpeg({segment(0xC4, {0, 1, 2}), segment(0xC2, frame(8192, 3052))}), dimensions},
      {"foto.jpg", jpeg({segment(0xC4, {0, 1, 2}), segment(0xC2, frame(100, 100))}), ""},
      // Fill bytes before a marker, and a stand-alone restart marker.
      {"foto.jpg", jpeg({{0xFF, 0xFF, 0xD0}, {0xFF}, segment(0xC1, frame(5, 6))}), ""},
      {"foto.jpg", jpeg({segment(0xDA, {0, 0, 0}), segment(0xC0, frame(5, 6))}), format},
      {"foto.jpg", jpeg({{0xFF, 0xD9, 0, 0}}), format},
      {"foto.jpg", jpeg({{0xFF, 0xE0, 0x00, 0x01}, segment(0xC0, frame(5, 6))}), format},
      {"foto.jpg", jpeg({{0xFF, 0xE0, 0x10, 0x00, 1, 2}}), format},
      {"foto.jpg", jpeg({{0xFF, 0xC0, 0x00, 0x06, 8, 0, 5, 0}}), format},
      {"foto.jpg", jpeg({{0xFF, 0xC0, 0x00, 0x08, 8, 0, 5, 0}}), format},
      {"foto.jpg", jpeg({segment(0xC0, frame(0, 6))}), dimensions},
      {"foto.jpg", {0xFF, 0xD8}, format},
      {"foto.jpg", {0xFF}, format},
      {"foto.jpg", {}, format},
      {"foto.jpg", jpeg({{0x00, 0xC0, 0x00, 0x08}}), format},
  };
  // The format error also covers a scan (DA) or end-of-image (D9) before any frame, a length below
  // 2 or past the data, and a frame with only four payload bytes. It likewise covers bare FF D8, a
  // lone FF, no bytes, and a non-FF byte where a marker belongs.
  for (const Case& c : cases) {
    auto checked = validate_vision_image({c.name, c.data});
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error)
        << c.name << " (" << c.data.size() << " bytes)";
  }
}

}  // namespace
}  // namespace tavrino
