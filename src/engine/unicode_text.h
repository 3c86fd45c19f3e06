#pragma once
// Text helpers of the engine that follow Unicode rather than bytes: sizes are counted in
// Unicode scalar values (characters), white space is the Unicode White_Space property, and
// lower-casing is the full Unicode mapping. Inputs are UTF-8; an ill-formed sequence counts as
// one replacement character.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

std::size_t count_scalar_values(std::string_view text);
bool is_valid_utf8(std::string_view bytes);
// The byte offset of every character, followed by text.size(): character i spans
// [offsets[i], offsets[i + 1]).
std::vector<std::size_t> scalar_offsets(std::string_view text);

bool is_white_space(char32_t c);
// Unicode letters and digits; an underscore is neither.
bool is_alphanumeric(char32_t c);

// Decodes the character starting at byte `at` and moves `at` past it.
char32_t next_character(std::string_view text, std::size_t& at);
// The character starting at byte `at`, and the one ending right before byte `at`.
char32_t character_at(std::string_view text, std::size_t at);
char32_t character_before(std::string_view text, std::size_t at);

std::string_view trim_white_space(std::string_view text);
std::string to_lower_full(std::string_view text);
// Well-formed UTF-8, with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text split at line feeds, a carriage return before a line feed dropped. A final line
// feed ends the last line and starts no empty one; the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tavrino
