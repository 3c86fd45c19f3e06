/*
 * Extracts the text of a PDF in memory with poppler-cpp, page by page, after silencing poppler's
 * error output once per process.
 */
#include "engine/documents/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

namespace tavrino {
namespace {

// Poppler writes parser complaints about damaged files to standard error; report texts of a
// clinical document have no business there.
void quiet_poppler() {
  // call_once installs the handler exactly once, even when several threads extract at the same
  // moment.
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

Result<std::string> pdf_text(std::span<const std::uint8_t> bytes) {
  quiet_poppler();
  // Poppler takes the length as an int, so anything above INT_MAX bytes is refused before the cast
  // could truncate it.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("document too large");
  std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
      reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
  if (!document) return fail("document could not be parsed");
  // Password-protected documents are refused; no password is tried.
  if (document->is_locked()) return fail("document is encrypted");
  std::string text;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    // Page numbers in the message count from 1. One unreadable page fails the whole document.
    if (!page) return fail("page " + std::to_string(index + 1) + " could not be read");
    const poppler::byte_array utf8 = page->text().to_utf8();
    if (index > 0) text.push_back('\n');
    text.append(utf8.begin(), utf8.end());
  }
  return text;
}

}  // namespace tavrino
