/*
 * Checks byte strings against the strict UTF-8 rules and counts words separated by white space.
 * check_utf8 walks the bytes one sequence at a time through valid_sequence and stops at the first
 * bad one. count_words decodes code points with ICU's U8_NEXT and tests each one with
 * u_isUWhiteSpace.
 */
#include "engine/documents/text_utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavrino {
namespace {

// Length of the valid sequence starting at `i`, or 0 with `bad_length` set to the number of
// bytes that form the invalid prefix and `incomplete` when the text ends inside it.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad_length,
                           bool& incomplete) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  // lo and hi bound only the first continuation byte. The branches below narrow them for the leads
  // that would otherwise allow overlong forms, surrogates or code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, the leads C0 and C1, and any lead from F5 upward fail as an
    // invalid prefix of one byte.
    bad_length = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The end is tested before the byte is read, so a sequence cut off by the end of the text is
    // reported as incomplete rather than invalid.
    if (i + k >= s.size()) {
      incomplete = true;
      return 0;
    }
    const unsigned char c = byte(i + k);
    const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (c < low || c > high) {
      // The invalid prefix is the lead plus the k-1 continuations already accepted. For example,
      // E2 82 41 gives bad_length 2.
      bad_length = k;
      return 0;
    }
  }
  return need + 1;
}

UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  int32_t index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
          c);
  i = static_cast<std::size_t>(index);
  return c;
}

}  // namespace

Result<void> check_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad_length = 0;
    bool incomplete = false;
    const std::size_t length = valid_sequence(bytes, i, bad_length, incomplete);
    if (length == 0) {
      if (incomplete) return fail("incomplete utf-8 byte sequence from index " + std::to_string(i));
      return fail("invalid utf-8 sequence of " + std::to_string(bad_length) + " bytes from index " +
                  std::to_string(i));
    }
    i += length;
  }
  return {};
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const bool space = u_isUWhiteSpace(next_code_point(text, i));
    // A word is counted at each change from white space (or the start) to a code point that is not
    // white space. For example, "  ab  cd " gives 2.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace tavrino
