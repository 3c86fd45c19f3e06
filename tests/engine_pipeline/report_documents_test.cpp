/*
 * Tests three document readers on bytes built in memory. docx_text reads a DOCX archive only after
 * its zip directory passes checks on entry count, compression ratio, total size and paths.
 * report_source_text joins named documents into one source text of "Quelle: name" blocks, choosing
 * each reader by file ending. has_meaningful_report_source decides whether that text is
 * substantial enough. The zip and PDF builders let each case control the exact bytes, including
 * declared sizes that differ from the real data.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/documents/docx_text.h"
#include "engine/documents/report_document.h"
#include "engine_pipeline/pdf_builder.h"
#include "engine_pipeline/zip_builder.h"

namespace tavrino {
namespace {

using testing::build_docx;
using testing::build_pdf;
using testing::build_zip;
using testing::ZipItem;

// The error report_source_text gives when the combined sources are not meaningful;
// ImagesGiveANoteAndCountAsMeaningful checks it.
constexpr const char* kThinText =
    "Zu wenig verwertbarer Quelltext. Bitte ergänzen Sie konkrete Fallangaben oder wählen Sie "
    "weitere Dokumente.";
// Shared by the ratio case and the total-size case, so both limits surface as one message.
constexpr const char* kBeyondLimits =
    "Die DOCX-Datei überschreitet die sicheren Entpackungsgrenzen.";

// Copies each char as one byte, so UTF-8 text and raw \x escapes reach the readers unchanged.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// About 30 words and well over 160 characters.
const std::string kLongText =
    "Die Patientin berichtet über anhaltende Schlafstörungen seit dem Frühjahr, über Grübeln am "
    "Abend und über Erschöpfung am Arbeitsplatz. Sie wünscht eine Fortführung der Behandlung "
    "mit Schwerpunkt auf Tagesstruktur und Entspannung.";

// On failure this records a non-fatal failure and returns an empty string, so the caller's
// EXPECT_EQ still runs and shows the mismatch.
std::string docx(const std::vector<std::string>& paragraphs) {
  auto result = docx_text(build_docx(paragraphs));
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : std::string();
}

// Paragraphs join with no separator. Decoding is a single pass, so "&amp;lt;" ends as "&lt;" and
// not "<". Only &amp;, &lt; and &gt; are decoded; &quot; and numeric references stay literal.
TEST(DocxText, MarkupLeavesNoSeparatorAndOnlyThreeReferencesAreDecoded) {
  EXPECT_EQ(docx({"Erstgespräch", "Anamnese"}), "ErstgesprächAnamnese");
  EXPECT_EQ(docx({"&amp;lt;"}), "&lt;") << "an ampersand made by decoding starts no reference";
  EXPECT_EQ(docx({"&lt;b&gt;"}), "<b>");
  EXPECT_EQ(docx({"a &quot;b&quot; &#228;"}), "a &quot;b&quot; &#228;");
  // A lone '>' outside any tag is dropped as well, which is why "x > y" keeps two spaces.
  EXPECT_EQ(strip_docx_markup("x > y <tag attr=\"1\">z</tag>"), "x  y z");
}

// Declared sizes, not real data, drive the limit cases, so a refusal is decided from the directory
// figures alone.
TEST(DocxText, DirectoryChecksComeBeforeAnyDecompression) {
  const std::string xml = "<w:t>Text</w:t>";
  std::vector<ZipItem> many;
  // 255 fillers plus the document that replaces the last one gives exactly 256 entries.
  for (int k = 0; k < 256; ++k) many.push_back({"f" + std::to_string(k), "x"});
  many.back() = {"word/document.xml", xml};
  // One more entry than the accepted case gives 257.
  std::vector<ZipItem> too_many = many;
  too_many.push_back({"extra", "x"});

  struct Case {
    const char* what;
    std::vector<std::uint8_t> archive;
    std::string expected;  // text or error
    bool ok;
  };
  // The fourth and fifth item fields are the declared uncompressed and compressed sizes. 5,000/4
  // is a ratio of 1,250 and is refused, while 4,000/4 is exactly 1,000 and passes. 30,000,000 +
  // 22,428,801 is one byte over 50 MiB (52,428,800). 10,485,761 is one byte over 10 MiB for the
  // document alone.
  const Case cases[] = {
      {"256 entries", build_zip(many), "Text", true},
      {"257 entries", build_zip(too_many), "Die DOCX-Datei enthält zu viele Archiveinträge.",
       false},
      {"not a zip", bytes("PK nothing here"), "Die DOCX-Datei ist ungültig.", false},
      {"ratio over 1000", build_zip({{"word/document.xml", "abcd", false, 5'000, 4}}),
       kBeyondLimits, false},
      {"ratio of exactly 1000",
       build_zip({{"a.bin", "abcd", false, 4'000, 4}, {"word/document.xml", xml}}), "Text", true},
      {"over 50 MiB together",
       build_zip({{"a.bin", "x", false, 30'000'000, 30'000},
                  {"b.bin", "x", false, 22'428'801, 30'000},
                  {"word/document.xml", xml}}),
       kBeyondLimits, false},
      {"parent step", build_zip({{"word/../../evil.xml", "x"}, {"word/document.xml", xml}}),
       "Unsafe DOCX archive path.", false},
      {"absolute", build_zip({{"/etc/evil", "x"}}), "Unsafe DOCX archive path.", false},
      {"drive letter", build_zip({{"C:\\evil", "x"}}), "Unsafe DOCX archive path.", false},
      {"backslash parent", build_zip({{"..\\evil", "x"}}), "Unsafe DOCX archive path.", false},
      {"no document", build_zip({{"word/other.xml", xml}}), "DOCX document XML is missing.", false},
      {"document too large", build_zip({{"word/document.xml", xml, false, 10'485'761, 20'000}}),
       "DOCX document XML exceeds the safe size limit.", false},
      {"document declares fewer bytes than it holds",
       build_zip({{"word/document.xml", std::string(200'000, 'a'), true, 100}}),
       "Der DOCX-Text konnte nicht gelesen werden.", false},
      {"document not UTF-8", build_zip({{"word/document.xml", "<w:t>\xff\xfe</w:t>"}}),
       "Der DOCX-Text konnte nicht gelesen werden.", false},
  };
  // Asserting the ok state first means *text is only read when success was expected and happened;
  // the message prints whichever of text or error exists.
  for (const auto& c : cases) {
    auto text = docx_text(c.archive);
    ASSERT_EQ(text.ok(), c.ok) << c.what << ": " << (text.ok() ? *text : text.error());
    EXPECT_EQ(c.ok ? *text : text.error(), c.expected) << c.what;
  }
}

TEST(DocxText, TruncatedDirectoryEntryIsRefused) {
  auto archive = build_zip({{"word/document.xml", "<w:t>x</w:t>"}});
  // The end record claims two entries, but only one central header follows.
  const std::size_t end = archive.size() - 22;
  archive[end + 8] = 2;
  archive[end + 10] = 2;
  EXPECT_EQ(docx_text(archive).error(), "Die DOCX-Datei enthält einen ungültigen Archiveintrag.");
}

// Wraps a name and raw text bytes, used for both real text files and deliberately broken ones.
ReportDocument document(const std::string& name, const std::string& text) {
  return {name, bytes(text)};
}

// Endings match case-insensitively (".PDF", ".CSV"). Blocks are "Quelle: name\n" plus the text,
// joined by one blank line in input order.
TEST(ReportSourceText, EachKindIsReadByItsEnding) {
  const auto pdf = build_pdf({"Seite eins mit Befund", "Seite zwei mit Verlauf"});
  auto text = report_source_text({{"Befund.PDF", pdf}, document("notiz.md", kLongText)});
  ASSERT_TRUE(text.ok()) << text.error();
  // rfind from position 0 checks only for a prefix.
  EXPECT_EQ(text->rfind("Quelle: Befund.PDF\n", 0), 0u) << *text;
  EXPECT_NE(text->find("Seite eins mit Befund"), std::string::npos) << *text;
  EXPECT_LT(text->find("Seite eins"), text->find("Seite zwei"));
  EXPECT_NE(text->find("\n\nQuelle: notiz.md\n" + kLongText), std::string::npos) << *text;

  auto word = report_source_text({{"Brief.docx", build_docx({kLongText})}});
  ASSERT_TRUE(word.ok()) << word.error();
  EXPECT_EQ(*word, "Quelle: Brief.docx\n" + kLongText);

  auto csv = report_source_text({document("werte.CSV", "  " + kLongText + "\n")});
  ASSERT_TRUE(csv.ok()) << csv.error();
  EXPECT_EQ(*csv, "Quelle: werte.CSV\n  " + kLongText + "\n") << "blocks are not trimmed";
}

TEST(ReportSourceText, ImagesGiveANoteAndCountAsMeaningful) {
  // Two documents of 200 characters and 20 words are too thin on their own.
  const std::string word9 = "abcdefghi";
  // thin is nine 9-letter words joined by single spaces, 89 characters once the trailing blank is
  // popped.
  std::string thin;
  for (int k = 0; k < 9; ++k) thin += word9 + " ";
  thin.pop_back();
  const std::vector<ReportDocument> texts = {document("a.txt", thin), document("b.txt", "kurz")};
  EXPECT_EQ(report_source_text(texts).error(), kThinText);

  // The image has no readable text, yet adding it turns the same thin texts into an accepted
  // source.
  auto with_image = texts;
  with_image.push_back({"Scan.JPG", {0xff, 0xd8}});
  auto text = report_source_text(with_image);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_NE(text->find("\n\nQuelle: Scan.JPG\nBildquelle: Scan.JPG\nDie Informationen aus diesem "
                       "Bild werden lokal per Tavrino ausgewertet. Ergänzende Inhalte dürfen "
                       "ausschließlich aus dem Bild und den weiteren bereitgestellten Quellen "
                       "stammen."),
            std::string::npos)
      << *text;
}

// Only a prefix of each error is compared, so the decoder's detail after "PDF konnte nicht
// ausgelesen werden: " can vary. A bad second document fails the whole call even though the first
// is fine.
TEST(ReportSourceText, FailuresNameTheirDocument) {
  struct Case {
    std::vector<ReportDocument> documents;
    std::string error;
  };
  // UTF-8 errors give the byte index. 0xC3 at index 2 starts a two-byte sequence but '(' is no
  // continuation. 0xE2 0x82 at index 3 is cut short. A surrogate encoding is refused at index 0.
  const Case cases[] = {
      {{document("a.txt", kLongText), document("b.txt", "ab\xc3(cd")},
       "Textdatei ist nicht UTF-8-kodiert: invalid utf-8 sequence of 1 bytes from index 2"},
      {{document("b.txt", "abc\xe2\x82")},
       "Textdatei ist nicht UTF-8-kodiert: incomplete utf-8 byte sequence from index 3"},
      {{document("b.txt", "\xed\xa0\x80")},  // a surrogate
       "Textdatei ist nicht UTF-8-kodiert: invalid utf-8 sequence of 1 bytes from index 0"},
      {{document("brief.rtf", kLongText)},
       "brief.rtf wird noch nicht unterstützt. Bilder benötigen zukünftig lokale OCR."},
      {{document("a.txt", kLongText), document("brief.odt", "x")},
       "brief.odt wird noch nicht unterstützt. Bilder benötigen zukünftig lokale OCR."},
      {{document("leer.txt", " \n\t \u00a0")}, "Die Dokumente enthalten keinen auslesbaren Text."},
      {{document("kaputt.pdf", "%PDF-1.4 nichts")}, "PDF konnte nicht ausgelesen werden: "},
      {{document("brief.docx", "kein zip")}, "Die DOCX-Datei ist ungültig."},
  };
  // substr compares the first c.error.size() bytes of the actual error.
  for (const auto& c : cases) {
    auto text = report_source_text(c.documents);
    ASSERT_FALSE(text.ok()) << c.error;
    EXPECT_EQ(text.error().substr(0, c.error.size()), c.error);
  }
}

// A whitespace-only document adds neither a block nor a blank-line separator.
TEST(ReportSourceText, BlankDocumentsContributeNoBlock) {
  auto text = report_source_text({document("leer.txt", "   \n"), document("b.txt", kLongText)});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "Quelle: b.txt\n" + kLongText);
}

// Thresholds traced from the cases: 159 characters fail and 160 pass, and 24 words fail even with
// 408 characters. Images pass with no text at all.
TEST(MeaningfulSource, CountsCharactersAndWords) {
  struct Case {
    std::string text;
    bool image;
    bool meaningful;
  };
  const std::string ae = "\u00e4";  // two bytes, one character
  std::string words25, words24;
  // Each "wortäxx " is 8 characters but 9 bytes, so words25 holds 200 characters in 225 bytes.
  // substr(0, 159) keeps 159 bytes: 17 words plus "wortä", which is 141 characters.
  for (int k = 0; k < 25; ++k) words25 += "wort" + ae + "xx ";
  // Each word is 17 characters, so 408 characters over 24 words: long enough but too few words.
  for (int k = 0; k < 24; ++k) words24 += "langeswort" + ae + "xxxxx ";
  const Case cases[] = {
      {words25.substr(0, 159), false, false},
      {"", true, true},
      {std::string(300, 'x'), false, false},  // one word
      {words24, false, false},
      {words25 + std::string(10, 'y'), false, true},
      {std::string(80, 'x') + "\u3000" + std::string(80, 'y'), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_meaningful_report_source(c.text, c.image), c.meaningful) << c.text;
  }
  // Characters are counted, not bytes: 25 two-byte letters, 25 blanks and 110 more letters.
  std::string exact;
  for (int k = 0; k < 25; ++k) exact += ae + " ";
  // 159 characters but 184 bytes fail, so bytes are not what is measured; one more 'a' reaches 160
  // characters and passes.
  EXPECT_FALSE(has_meaningful_report_source(exact + std::string(109, 'a'), false));
  EXPECT_TRUE(has_meaningful_report_source(exact + std::string(110, 'a'), false));
}

}  // namespace
}  // namespace tavrino
