/*
 * Turns the documents attached to a report into one source text. Each document's kind is chosen
 * from its file-name ending, and its text comes from pdf_text, docx_text or the bytes as UTF-8.
 * Images are replaced by a fixed note naming them. Non-blank texts are joined as "Quelle: name"
 * blocks separated by a blank line, and the first document that fails stops the whole join with
 * its message.
 */
#include "engine/documents/report_document.h"

#include <algorithm>
#include <cctype>

#include "engine/documents/docx_text.h"
#include "engine/documents/pdf_text.h"
#include "engine/documents/text_utf8.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace {

// Both minimums must be met: at least 160 characters and at least 25 words.
constexpr std::size_t kMinSourceCharacters = 160;
constexpr std::size_t kMinSourceWords = 25;

enum class DocumentKind { kPdf, kDocx, kPlainText, kImage, kUnsupported };

bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

DocumentKind kind_of(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
  if (ends_with(lower, ".pdf")) return DocumentKind::kPdf;
  if (ends_with(lower, ".docx")) return DocumentKind::kDocx;
  if (ends_with(lower, ".txt") || ends_with(lower, ".md") || ends_with(lower, ".csv")) {
    return DocumentKind::kPlainText;
  }
  if (ends_with(lower, ".jpg") || ends_with(lower, ".jpeg") || ends_with(lower, ".png")) {
    return DocumentKind::kImage;
  }
  return DocumentKind::kUnsupported;
}

std::string image_note(const std::string& name) {
  return "Bildquelle: " + name +
         "\nDie Informationen aus diesem Bild werden lokal per Tavrino ausgewertet. Ergänzende "
         "Inhalte dürfen ausschließlich aus dem Bild und den weiteren bereitgestellten Quellen "
         "stammen.";
}

Result<std::string> document_text(const ReportDocument& document, bool& image_present) {
  // Only the ending decides the kind; the bytes are never inspected, so a misnamed file fails in
  // its extractor.
  switch (kind_of(document.name)) {
    case DocumentKind::kPdf: {
      auto text = pdf_text(document.data);
      if (!text) return fail("PDF konnte nicht ausgelesen werden: " + text.error());
      return text;
    }
    case DocumentKind::kDocx:
      return docx_text(document.data);
    case DocumentKind::kPlainText: {
      std::string text(document.data.begin(), document.data.end());
      if (auto valid = check_utf8(text); !valid) {
        return fail("Textdatei ist nicht UTF-8-kodiert: " + valid.error());
      }
      return text;
    }
    case DocumentKind::kImage:
      // Set through the caller's flag, so one image anywhere among the documents lifts the
      // minimums for the whole join.
      image_present = true;
      return image_note(document.name);
    case DocumentKind::kUnsupported:
      break;
  }
  return fail(document.name +
              " wird noch nicht unterstützt. Bilder benötigen zukünftig lokale OCR.");
}

}  // namespace

Result<std::string> report_source_text(const std::vector<ReportDocument>& documents) {
  bool image_present = false;
  std::string joined;
  bool any_block = false;
  for (const auto& document : documents) {
    auto text = document_text(document, image_present);
    if (!text) return text.failure();
    // Blocks keep the text exactly as extracted; trimming only decides whether there is one.
    if (trim_white_space(*text).empty()) continue;
    // The separator goes only between blocks, never before the first one or after the last.
    if (any_block) joined += "\n\n";
    joined += "Quelle: " + document.name + "\n" + *text;
    any_block = true;
  }
  if (!any_block) return fail("Die Dokumente enthalten keinen auslesbaren Text.");
  // The count runs over the joined text, so each "Quelle: name" header adds to the characters and
  // words.
  if (!has_meaningful_report_source(joined, image_present)) {
    return fail(
        "Zu wenig verwertbarer Quelltext. Bitte ergänzen Sie konkrete Fallangaben oder wählen Sie "
        "weitere Dokumente.");
  }
  return joined;
}

bool has_meaningful_report_source(std::string_view text, bool image_present) {
  // With an image present, the text passes whatever its length. Otherwise 300 characters in 20
  // words fail on the word count.
  if (image_present) return true;
  if (count_scalar_values(text) < kMinSourceCharacters) return false;
  return count_words(text) >= kMinSourceWords;
}

}  // namespace tavrino
