/*
 * Decodes UTF-8 with ICU's U8_NEXT and U8_PREV and turns every ill-formed sequence into U+FFFD.
 * Counting, offset tables, trimming and lossy repair all build on that one forward walk, and
 * trimming also walks back from the end. Case mapping and character properties are left to ICU.
 * The views returned by trimming and line splitting point into the caller's text, which must
 * outlive them.
 */
#include "engine/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tavrino {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Needs i < text.size(). On an ill-formed sequence U8_NEXT still moves past at least one byte, so
// every loop that calls this makes progress.
char32_t next_character(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(bytes, pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

namespace {

// Needs i > 0. U8_PREV moves i back to the first byte of the character that ends there, and never
// below 0.
char32_t previous_character(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_PREV(bytes, 0, pos, c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  std::uint8_t buffer[4];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
  if (error) return;
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  // The decode is the loop body, and count rises once per character: "aé" (3 bytes) gives 2, and a
  // lone 0xFF byte gives 1.
  for (std::size_t i = 0; i < text.size(); ++count) next_character(text, i);
  return count;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t pos = 0; pos < length;) {
    UChar32 c;
    U8_NEXT(data, pos, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::vector<std::size_t> scalar_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  // A character takes at least one byte, so size + 1 bounds the count. "aé" yields {0, 1, 3} and
  // the empty text yields {0}.
  offsets.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    offsets.push_back(i);
    next_character(text, i);
  }
  offsets.push_back(text.size());
  return offsets;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphanumeric(char32_t c) { return u_isalnum(static_cast<UChar32>(c)); }

char32_t character_at(std::string_view text, std::size_t at) { return next_character(text, at); }

char32_t character_before(std::string_view text, std::size_t at) {
  return previous_character(text, at);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_character(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // The backward scan stops at begin, so an all-white text gives an empty view.
  while (end > begin) {
    std::size_t previous = end;
    if (!is_white_space(previous_character(text, previous))) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

// Full mapping can change the length: U+0130 becomes i followed by U+0307.
std::string to_lower_full(std::string_view text) {
  // The root locale: no language-specific rules (Turkish dotless i and the like).
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_character(bytes, i));
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, feed - start);
    // "a\r\nb\n" gives {"a", "b"}. A CR is dropped only before an LF, so "a\r" keeps it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

}  // namespace tavrino
