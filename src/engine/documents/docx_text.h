#pragma once
// The text of a Word document (DOCX, a ZIP archive held in memory).

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace tavrino {

// The archive's directory is checked against fixed limits (entry count, names, declared sizes,
// compression ratio) before anything is decompressed; only "word/document.xml" is then
// decompressed, and never past its declared size. Answers the document text with markup removed.
Result<std::string> docx_text(std::span<const std::uint8_t> bytes);

// Drops tags and decodes the three references &lt; &gt; &amp; (in that order).
std::string strip_docx_markup(std::string_view xml);

}  // namespace tavrino
