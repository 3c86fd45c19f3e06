/*
 * Extracts the text of a DOCX held in memory in two stages. First the ZIP central directory is
 * walked without decompressing anything, checking entry count, entry paths, declared sizes and
 * compression ratio, and locating word/document.xml. Only then does libarchive decompress that one
 * entry into a buffer of exactly its declared size. The XML must be valid UTF-8 and is finally
 * stripped of markup by strip_docx_markup.
 */
#include "engine/documents/docx_text.h"

#include <archive.h>
#include <archive_entry.h>

#include <limits>
#include <memory>

#include "engine/documents/text_utf8.h"
#include "engine/documents/zip_directory.h"

namespace tavrino {
namespace {

constexpr std::uint64_t kMaxEntries = 256;
// 50 MiB (50 × 1,048,576) summed over every entry's declared uncompressed size.
constexpr std::uint64_t kMaxTotalUncompressed = 52'428'800;
// Per entry, the declared uncompressed size may be at most 1,000 times its compressed size.
constexpr std::uint64_t kMaxRatio = 1'000;
// 10 MiB for word/document.xml alone, which is the only entry ever decompressed.
constexpr std::uint64_t kMaxDocumentXml = 10'485'760;
constexpr const char* kDocumentXml = "word/document.xml";
constexpr const char* kBeyondLimits =
    "Die DOCX-Datei überschreitet die sicheren Entpackungsgrenzen.";
constexpr const char* kUnreadableText = "Der DOCX-Text konnte nicht gelesen werden.";

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Decompresses the first entry named `name`, reading at most `declared` bytes: a declared size
// can lie, and memory must stay bounded by the size that passed the checks.
Result<std::string> read_entry(std::span<const std::uint8_t> bytes, const std::string& name,
                               std::uint64_t declared) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return fail(kUnreadableText);
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail(kUnreadableText);
  }
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    // Any other status goes on to the name check, so a header read with a warning still counts;
    // reaching the end without the name fails.
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return fail(kUnreadableText);
    const char* path = archive_entry_pathname(entry);
    if (path && name == path) break;
  }
  // The buffer never grows beyond the checked declared size. With a declared size of zero nothing
  // is read, but the extra-byte check below still runs.
  std::string out(declared, '\0');
  std::size_t filled = 0;
  while (filled < out.size()) {
    const la_ssize_t n = archive_read_data(reader.get(), out.data() + filled, out.size() - filled);
    if (n < 0) return fail(kUnreadableText);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  char extra = 0;
  // A stream that ends early and one with even one byte past the declared size both fail: the
  // entry must decompress to exactly its declared length.
  if (filled != out.size() || archive_read_data(reader.get(), &extra, 1) != 0) {
    return fail(kUnreadableText);
  }
  return out;
}

}  // namespace

Result<std::string> docx_text(std::span<const std::uint8_t> bytes) {
  const auto directory = find_zip_directory(bytes);
  if (!directory) return fail("Die DOCX-Datei ist ungültig.");
  if (directory->entry_count > kMaxEntries)
    return fail("Die DOCX-Datei enthält zu viele Archiveinträge.");

  std::optional<ZipEntryInfo> document;
  std::uint64_t total = 0;
  std::uint64_t position = directory->offset;
  for (std::uint64_t k = 0; k < directory->entry_count; ++k) {
    auto entry = read_zip_entry(bytes, position);
    if (!entry) return fail("Die DOCX-Datei enthält einen ungültigen Archiveintrag.");
    if (!is_safe_relative_path(entry->name)) return fail("Unsafe DOCX archive path.");
    // Checked before adding, so the running total cannot wrap around.
    if (entry->uncompressed_size > std::numeric_limits<std::uint64_t>::max() - total) {
      return fail("Die DOCX-Datei ist zu groß.");
    }
    total += entry->uncompressed_size;
    if (total > kMaxTotalUncompressed) return fail(kBeyondLimits);
    // Entries with compressed size zero skip this test. The division test runs first, so the
    // multiplication is only evaluated when it cannot overflow. Example: compressed 10 and
    // uncompressed 10,001 gives 10 >= 10 and 10,001 > 10,000, so it fails; 10,000 passes.
    if (entry->compressed_size != 0 &&
        entry->uncompressed_size / kMaxRatio >= entry->compressed_size &&
        entry->uncompressed_size > entry->compressed_size * kMaxRatio) {
      return fail(kBeyondLimits);
    }
    // Only the first entry of that name is kept. Later duplicates still count toward the limits
    // above.
    if (!document && entry->name == kDocumentXml) document = std::move(entry);
  }
  if (!document) return fail("DOCX document XML is missing.");
  if (document->uncompressed_size > kMaxDocumentXml) {
    return fail("DOCX document XML exceeds the safe size limit.");
  }
  auto xml = read_entry(bytes, kDocumentXml, document->uncompressed_size);
  if (!xml) return xml.failure();
  if (!check_utf8(*xml)) return fail(kUnreadableText);
  return strip_docx_markup(*xml);
}

// Any '<' opens a tag and any '>' closes one, and '>' itself is never copied. Text of adjacent
// elements runs together, with no separator added between paragraphs.
std::string strip_docx_markup(std::string_view xml) {
  std::string text;
  text.reserve(xml.size());
  bool in_tag = false;
  for (char c : xml) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      text.push_back(c);
    }
  }
  const auto replace_all = [&text](std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos;
         start = hit + from.size()) {
      out.append(text, start, hit - start);
      out.push_back(to);
    }
    out.append(text, start);
    text = std::move(out);
  };
  replace_all("&lt;", '<');
  replace_all("&gt;", '>');
  // &amp; is decoded last, so "&amp;lt;" becomes "&lt;" and not "<". Other references such as
  // &quot; stay as written.
  replace_all("&amp;", '&');
  return text;
}

}  // namespace tavrino
