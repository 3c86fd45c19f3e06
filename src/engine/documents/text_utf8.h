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

// Both expect valid UTF-8; white space is Unicode's White_Space property.
std::string_view trim_unicode_space(std::string_view text);
std::size_t count_scalar_values(std::string_view text);
std::size_t count_words(std::string_view text);

}  // namespace tavrino
