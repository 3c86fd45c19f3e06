#pragma once
// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.

#include <cstddef>
#include <string_view>

namespace tavrino {

// Length of the well-formed sequence that starts at `at` (1 for an ASCII byte), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool is_utf8(std::string_view text);

}  // namespace tavrino
