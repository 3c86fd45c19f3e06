#pragma once
// Writes small valid PDF files for the document tests: one page per text, Helvetica, with a
// correct cross-reference table.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrino::testing {

// Each text is one line on its own page; bytes above 127 are WinAnsi (0xE4 is ä).
std::vector<std::uint8_t> build_pdf(const std::vector<std::string>& page_texts);

}  // namespace tavrino::testing
