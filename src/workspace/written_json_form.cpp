#include "workspace/written_json_form.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/command_args.h"
#include "core/json_text.h"

namespace tavrino {
namespace {

// Integers of up to 18 digits fit the reader's 64-bit integers whatever their sign; longer
// ones may turn into floating-point numbers on reading, so they are left to the reader.
constexpr std::size_t kSafeIntegerDigits = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The index of the first byte from `i` on that a string's check must look at: anything but
// printable ASCII other than the quote and the backslash. Documents are mostly long runs of
// plain text, so eight bytes are looked at at once (a word with a byte of interest is then
// left to the byte-wise check, which also copes with this test's rare false alarms).
std::size_t skip_plain_text(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  while (s.size() - i >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, 8);
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    const std::uint64_t interesting = control | zero_byte(word ^ (kOnes * '"')) |
                                      zero_byte(word ^ (kOnes * '\\')) | (word & kHighs);
    if (interesting != 0) break;
    i += 8;
  }
  return i;
}

class FormCheck {
 public:
  explicit FormCheck(std::string_view text) : s_(text) {}

  bool whole() { return value(0) && i_ == s_.size(); }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  bool consume(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }

  bool value(int depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        std::string_view raw;
        bool escaped = false;
        return string(raw, escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // The reader keeps objects in a map ordered by the keys' bytes (unsigned), and a repeated key
  // keeps only one of its values; so written keys rise strictly. Keys with escapes are left to
  // the reader rather than decoded here for the comparison.
  bool object(int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++i_;
    if (consume('}')) return true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view key;
      bool escaped = false;
      if (peek() != '"' || !string(key, escaped) || escaped) return false;
      if (!first && previous.compare(key) >= 0) return false;
      previous = key;
      if (!consume(':') || !value(depth)) return false;
      if (consume(',')) continue;
      return consume('}');
    }
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++i_;
    if (consume(']')) return true;
    for (;;) {
      if (!value(depth)) return false;
      if (consume(',')) continue;
      return consume(']');
    }
  }

  // `raw` is the text between the quotes.
  bool string(std::string_view& raw, bool& escaped) {
    const std::size_t start = ++i_;
    while ((i_ = skip_plain_text(s_, i_)) < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        raw = s_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++i_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
    return false;
  }

  // The writer escapes the quote, the backslash and control characters only: five of them by
  // their letter, the others as \u00xx in lowercase. Everything else it writes as raw UTF-8.
  bool escape() {
    const std::string_view rest = s_.substr(i_ + 1);
    if (rest.empty()) return false;
    switch (rest[0]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        i_ += 2;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (rest.size() < 5 || rest[1] != '0' || rest[2] != '0') return false;
    int high = rest[3] == '0' ? 0 : rest[3] == '1' ? 1 : -1;
    int low = is_digit(rest[4])                    ? rest[4] - '0'
              : (rest[4] >= 'a' && rest[4] <= 'f') ? rest[4] - 'a' + 10
                                                   : -1;
    if (high < 0 || low < 0) return false;
    const int code = high * 16 + low;
    if (code == 0x08 || code == 0x09 || code == 0x0a || code == 0x0c || code == 0x0d) return false;
    i_ += 6;
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
  // nothing above U+10FFFF): exactly what the reader accepts.
  bool utf8_sequence() {
    const auto byte = [this](std::size_t k) {
      return i_ + k < s_.size() ? static_cast<unsigned char>(s_[i_ + k]) : 0u;
    };
    const unsigned lead = byte(0);
    unsigned low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (byte(1) < low || byte(1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
    }
    i_ += length;
    return true;
  }

  bool digits() {
    if (!is_digit(peek())) return false;
    while (is_digit(peek())) ++i_;
    return true;
  }

  bool number() {
    const std::size_t start = i_;
    const bool negative = consume('-');
    const std::size_t integer_start = i_;
    if (!consume('0') && !digits()) return false;
    const std::size_t integer_digits = i_ - integer_start;
    bool floating = false;
    if (consume('.')) {
      floating = true;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      floating = true;
      ++i_;
      if (!consume('+')) consume('-');
      if (!digits()) return false;
    }
    const std::string_view token = s_.substr(start, i_ - start);
    if (!floating) {
      // The reader takes -0 as the integer 0.
      if (negative && token == "-0") return false;
      return integer_digits <= kSafeIntegerDigits;
    }
    // Both this and the reader round correctly to the nearest double, so the value is the one
    // the reader gets; the writer's own printing of it then decides.
    double parsed = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (error != std::errc() || end != token.data() + token.size()) return false;
    return to_json_text(nlohmann::json(parsed)) == token;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool is_written_json_form(std::string_view text) { return FormCheck(text).whole(); }

}  // namespace tavrino
