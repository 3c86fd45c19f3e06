/*
 * Builds the consent form as the smallest DOCX package. A fixed table of paragraphs is rendered
 * into WordprocessingML, alongside the content-types and relationships parts that let readers find
 * it. write_consent_docx streams the three parts through libarchive's ZIP writer, deflated, onto a
 * descriptor the caller opened. Every entry is stamped from one time value. Text is escaped at
 * render time, so the table holds plain text.
 */
#include "exports/consent_docx.h"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <memory>
#include <string>

namespace tavrino {
namespace {

// heading picks bold 14 pt text and 9 pt of spacing after; other paragraphs get 5 pt of spacing.
struct Paragraph {
  bool heading;
  const char* text;
};

// Rendered in this order. The texts are plain UTF-8 and may hold characters that escape_xml_text
// turns into entities.
constexpr Paragraph kConsentParagraphs[] = {
    {true, "Einwilligungserklärung zur Nutzung von Tavrino"},
    {false, "Sehr geehrte Patientin, sehr geehrter Patient,"},
    {false,
     "Ihre Therapeutin oder Ihr Therapeut möchte zur Unterstützung der therapeutischen "
     "Dokumentation die Software "
     "Tavrino verwenden. Dabei kann während einer Sitzung eine Audioaufnahme erstellt werden, die "
     "anschließend lokal "
     "auf diesem Praxiscomputer verarbeitet wird."},
    {true, "Zweck"},
    {false,
     "Die Verarbeitung dient ausschließlich dazu, ein Transkript und daraus eine therapeutische "
     "Dokumentation oder "
     "einen Bericht zu erstellen. Die Software ersetzt nicht die fachliche Verantwortung Ihrer "
     "Therapeutin oder Ihres "
     "Therapeuten und trifft keine medizinischen Entscheidungen."},
    {true, "Verarbeitung und Speicherung"},
    {false,
     "Aufnahmen, Transkripte, Berichte und hochgeladene Dokumente werden lokal auf dem "
     "Praxiscomputer verarbeitet. "
     "Sie werden weder an den Hersteller der Software noch an externe KI-Anbieter oder andere "
     "externe Unternehmen "
     "(zum Beispiel Microsoft oder Apple) weitergegeben."},
    {false,
     "Neue Aufnahmen werden verschlüsselt auf dem Computer gespeichert. Die Praxis entscheidet, "
     "wann sie gelöscht "
     "werden. Temporäre Dateien werden nach der Verarbeitung, soweit technisch möglich, "
     "automatisch entfernt."},
    {false, "Es findet keine Nutzung Ihrer Daten zum Training von KI-Modellen statt."},
    {true, "Freiwilligkeit und Widerruf"},
    {false,
     "Ihre Teilnahme ist freiwillig. Ohne Ihre Einwilligung wird die Sitzung ohne Audioaufnahme "
     "und ohne "
     "Verarbeitung durch Tavrino dokumentiert. Eine Ablehnung darf nicht dazu führen, dass Ihnen "
     "eine Behandlung "
     "verweigert wird oder sich Ihre Behandlung verschlechtert."},
    {false,
     "Sie können Ihre Einwilligung jederzeit gegenüber der Praxis mit Wirkung für die Zukunft "
     "widerrufen."},
    {true, "Einwilligung"},
    {false,
     "Ich wurde über Zweck, Umfang und lokale Verarbeitung der Audioaufnahme informiert und hatte "
     "Gelegenheit, "
     "Fragen zu stellen. Ich willige ausdrücklich ein, dass meine Therapeutin oder mein Therapeut "
     "während der "
     "Behandlung mit Tavrino eine Audioaufnahme erstellt und diese zur Erstellung einer "
     "therapeutischen "
     "Dokumentation lokal verarbeitet."},
    {false, "Name: ________________________________________________"},
    {false, "Ort und Datum: ________________________________________"},
    {false, "Unterschrift: __________________________________________"},
    {false, "Version: 1.0    Wirksam ab: 11.08.2026"},
};

// Stored as [Content_Types].xml. It maps .rels and .xml parts and marks word/document.xml as the
// main document.
constexpr const char* kContentTypesXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

// Stored as _rels/.rels. Its officeDocument relationship is how a reader finds word/document.xml.
constexpr const char* kRelationshipsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

std::string paragraph_xml(const Paragraph& paragraph) {
  // Spacing is in twentieths of a point, so 180 is 9 pt and 100 is 5 pt. w:sz is in half-points,
  // so 28 is 14 pt.
  std::string xml = "<w:p><w:pPr><w:spacing w:after=\"";
  xml += paragraph.heading ? "180" : "100";
  xml += "\"/></w:pPr><w:r>";
  if (paragraph.heading) xml += "<w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr>";
  // xml:space="preserve" keeps runs of several spaces in the texts from being collapsed by
  // readers.
  xml += "<w:t xml:space=\"preserve\">";
  xml += escape_xml_text(paragraph.text);
  xml += "</w:t></w:r></w:p>";
  return xml;
}

struct ArchiveDeleter {
  // Frees the writer on every early return as well as on success.
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  // archive_error_string gives null when no error text is set.
  return text != nullptr ? text : "unknown archive error";
}

}  // namespace

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works per byte, and bytes of multi-byte UTF-8 characters are all 0x80 or above and pass
  // unchanged. So "a<b & 'c'" becomes "a&lt;b &amp; &apos;c&apos;".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string consent_document_xml() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (const auto& paragraph : kConsentParagraphs) xml += paragraph_xml(paragraph);
  // Sizes are in twips: 11906 by 16838 is 210 by 297 mm, and 1440 is one inch, or 2.54 cm.
  xml +=
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
      "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>"
      "</w:body></w:document>";
  return xml;
}

namespace {

// The ZIP writer turns an entry's time into the DOS date and time fields through the local
// time zone. The entries carry UTC, so it is given the instant whose local reading is the UTC
// reading of `mtime`.
time_t zip_local_stamp(long long mtime) {
  const auto utc_time = static_cast<time_t>(mtime);
  struct tm utc {};
  // If either conversion fails, the raw value is kept and the stamp is off by at most the zone
  // offset.
  if (::gmtime_r(&utc_time, &utc) == nullptr) return utc_time;
  // -1 lets mktime decide daylight saving itself. In a zone one hour ahead of UTC, 12:00 UTC is
  // read as 12:00 local, the instant of 11:00 UTC, and the writer turns that back into 12:00.
  utc.tm_isdst = -1;
  const time_t shifted = ::mktime(&utc);
  return shifted == static_cast<time_t>(-1) ? utc_time : shifted;
}

}  // namespace

Result<void> write_consent_docx(int fd, long long mtime) {
  std::unique_ptr<archive, ArchiveDeleter> zip(archive_write_new());
  if (!zip) return fail("out of memory");
  archive* a = zip.get();
  // Format, compression and block settings must come before archive_write_open_fd, which starts
  // the output.
  if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
      archive_write_zip_set_compression_deflate(a) != ARCHIVE_OK ||
      // No padding after the central directory: ZIP readers look for it at the very end.
      archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
      archive_write_open_fd(a, fd) != ARCHIVE_OK) {
    return fail(archive_text(a));
  }
  const std::string document = consent_document_xml();
  // These views point into document and the constants, so document must outlive the loop.
  const std::pair<const char*, std::string_view> parts[] = {
      {"[Content_Types].xml", kContentTypesXml},
      {"_rels/.rels", kRelationshipsXml},
      {"word/document.xml", document},
  };
  for (const auto& [name, content] : parts) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    if (!entry) return fail("out of memory");
    archive_entry_set_pathname(entry.get(), name);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
    archive_entry_set_mtime(entry.get(), zip_local_stamp(mtime), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return fail(archive_text(a));
    // A short write counts as failure, since the entry would be shorter than its declared size.
    if (archive_write_data(a, content.data(), content.size()) !=
        static_cast<la_ssize_t>(content.size())) {
      return fail(archive_text(a));
    }
    if (archive_write_finish_entry(a) != ARCHIVE_OK) return fail(archive_text(a));
  }
  // Closing writes the ZIP central directory, and without it the file is no readable package.
  if (archive_write_close(a) != ARCHIVE_OK) return fail(archive_text(a));
  return {};
}

}  // namespace tavrino
