#pragma once
// The patient consent form for audio recording, as a minimal Word document.

#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrino {

// Ampersand, less-than, greater-than, double quote and apostrophe, in this order, so every
// character is escaped exactly once.
std::string escape_xml_text(std::string_view text);

// "word/document.xml": 18 paragraphs (headings bold at 14 pt), A4 portrait, 2.54 cm margins.
std::string consent_document_xml();

// Writes the DOCX package ("[Content_Types].xml", "_rels/.rels", "word/document.xml", in this
// order, each deflated and stamped with `mtime`) to `fd`. Fails with the archive writer's text.
Result<void> write_consent_docx(int fd, long long mtime);

}  // namespace tavrino
