// The upload and document commands through the router: argument refusals with their reasons,
// and a report source built from chunks that arrived in order.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace tavrino::testing {
namespace {

using nlohmann::json;

// One byte per char of the text.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The chunk is checked while the arguments are parsed. Empty, over 65,536 bytes, an element above
// 255 and a non-array each get their own reason after the shared lead.
TEST(UploadCommands, ChunkArgumentsAreBoundedBeforeTheStoreSeesThem) {
  EngineClient client;
  // A declared size of 70,000 leaves room for the 65,536-byte chunk accepted at the end of the
  // test.
  auto handle = client.call("begin_report_upload", {{"filename", "notiz.txt"}, {"size", 70'000}});
  ASSERT_TRUE(handle.ok()) << handle.error();
  const std::string lead = "invalid args `chunk` for command `append_report_upload`: ";
  EXPECT_EQ(client.error_of("append_report_upload",
                            {{"handle", *handle}, {"offset", 0}, {"chunk", json::array()}}),
            lead + "Upload-Block ist leer.");
  EXPECT_EQ(
      client.error_of(
          "append_report_upload",
          {{"handle", *handle}, {"offset", 0}, {"chunk", std::vector<std::uint8_t>(65'537, 1)}}),
      lead + "Upload-Block ist zu groß.");
  // 256 is one past the largest u8, so the refusal names that element.
  EXPECT_EQ(client.error_of("append_report_upload",
                            {{"handle", *handle}, {"offset", 0}, {"chunk", json::array({1, 256})}}),
            lead + "invalid value: integer `256`, expected u8");
  EXPECT_EQ(client.error_of("append_report_upload",
                            {{"handle", *handle}, {"offset", 0}, {"chunk", "abc"}}),
            lead + "invalid type: string \"abc\", expected höchstens 64 KiB Bild- oder Dokumentdaten");
  // The size is refused at the first element over it, before a bad element further on.
  json oversized = std::vector<std::uint8_t>(65'537, 1);
  // The -1 sits after element 65,537; the too-large reason still wins over an invalid value.
  oversized.push_back(-1);
  EXPECT_EQ(client.error_of("append_report_upload",
                            {{"handle", *handle}, {"offset", 0}, {"chunk", oversized}}),
            lead + "Upload-Block ist zu groß.");
  // None of them reached the store: the first real chunk still starts at offset 0.
  EXPECT_TRUE(client
                  .call("append_report_upload", {{"handle", *handle},
                                                 {"offset", 0},
                                                 {"chunk", std::vector<std::uint8_t>(65'536, 'a')}})
                  .ok());
}

TEST(UploadCommands, ExtractReportDocumentsJoinsTheSourcesInHandleOrder) {
  EngineClient client;
  const std::string findings =
      "Die Patientin berichtet seit drei Monaten über Schlafstörungen, Grübeln am Abend und "
      "eine deutlich gedrückte Stimmung. Sie arbeitet weiterhin in Teilzeit, zieht sich aber "
      "zunehmend aus dem Freundeskreis zurück und meidet Termine.";
  std::vector<std::string> handles;
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"befund.txt", findings}, {"leer.md", "   \n"}, {"skizze.JPG", "\x89PNG"}}) {
    const auto bytes = bytes_of(text);
    auto handle = client.call("begin_report_upload", {{"filename", name}, {"size", bytes.size()}});
    ASSERT_TRUE(handle.ok()) << handle.error();
    // Two chunks, to go through the offsets as the page sends them.
    const std::size_t half = bytes.size() / 2;
    ASSERT_TRUE(
        client
            .call("append_report_upload",
                  {{"handle", *handle},
                   {"offset", 0},
                   {"chunk", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + half)}})
            .ok());
    // The second chunk's offset must equal the bytes already stored, which is half.
    ASSERT_TRUE(client
                    .call("append_report_upload",
                          {{"handle", *handle},
                           {"offset", half},
                           {"chunk", std::vector<std::uint8_t>(bytes.begin() + half, bytes.end())}})
                    .ok());
    // The handle list keeps upload order, which fixes the block order of the joined text.
    handles.push_back(*handle);
  }
  // One call reads all three uploads and joins their sources.
  auto text = client.call("extract_report_documents", {{"handles", handles}});
  ASSERT_TRUE(text.ok()) << text.error();
  // leer.md is missing from the result: its whitespace gives no block, so befund.txt is followed
  // directly by skizze.JPG.
  EXPECT_EQ(*text, "Quelle: befund.txt\n" + findings +
                       "\n\nQuelle: skizze.JPG\nBildquelle: skizze.JPG\n" +
                       "Die Informationen aus diesem Bild werden lokal per Tavrino ausgewertet. "
                       "Ergänzende Inhalte dürfen ausschließlich aus dem Bild und den weiteren "
                       "bereitgestellten Quellen stammen.");

  // The uploads stay until released; then they are gone.
  EXPECT_TRUE(client.call("extract_report_documents", {{"handles", {handles[0]}}}).ok());
  // Releasing all three removes them from the store.
  ASSERT_TRUE(client.call("release_report_uploads", {{"handles", handles}}).ok());
  // After release the same handle is unknown, which is not the error given for an incomplete
  // upload.
  EXPECT_EQ(client.error_of("extract_report_documents", {{"handles", {handles[0]}}}),
            "Berichtsdatei wurde nicht gefunden.");
}

}  // namespace
}  // namespace tavrino::testing
