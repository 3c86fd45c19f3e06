#pragma once
// Strict UTF-8 and Unicode white space for the report texts.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrino {

// Nothing when `bytes` is valid UTF-8, else a description of the first invalid sequence
// ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence from
// index 7").
Result<void> check_utf8(std::string_view bytes);

// Runs of characters between Unicode white space; expects valid UTF-8. (Trimming and character
// counts are the engine's own helpers in engine/unicode_text.h.)
std::size_t count_words(std::string_view text);

}  // namespace tavrino
