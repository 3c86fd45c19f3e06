#include "core/command_args.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace tavrino {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  std::size_t pos() const { return i_; }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  void skip_ws() {
    while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
  }
  bool consume(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // Moves past one string token starting at '"'.
  bool skip_string() {
    if (!consume('"')) return false;
    while (i_ < s_.size()) {
      const char* start = s_.data() + i_;
      const void* hit = std::memchr(start, '"', s_.size() - i_);
      if (!hit) break;
      std::size_t quote = static_cast<const char*>(hit) - s_.data();
      std::size_t backslashes = 0;
      while (quote - backslashes > i_ - 0 && s_[quote - backslashes - 1] == '\\') ++backslashes;
      i_ = quote + 1;
      if (backslashes % 2 == 0) return true;
    }
    i_ = s_.size();
    return false;
  }
  // Moves past one value; `too_deep` is set when containers nest beyond the cap.
  bool skip_value(bool& too_deep) {
    char c = peek();
    if (c == '"') return skip_string();
    if (c == '[' || c == '{') {
      int depth = 0;
      while (i_ < s_.size()) {
        char d = s_[i_];
        if (d == '"') {
          if (!skip_string()) return false;
          continue;
        }
        if (d == '[' || d == '{') {
          if (++depth > kMaxJsonDepth) too_deep = true;
        } else if (d == ']' || d == '}') {
          if (--depth == 0) {
            ++i_;
            return true;
          }
        }
        ++i_;
      }
      return false;
    }
    std::size_t start = i_;
    while (i_ < s_.size() && !is_ws(s_[i_]) && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']')
      ++i_;
    return i_ > start;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One string token at s[i] == '"': escapes as JSON allows them, no control characters, and
// well-formed UTF-8.
// The length of the run of plain characters (printable ASCII other than '"' and '\\') that
// starts at `at`, measured eight bytes at a time: a workspace's texts are mostly such runs, and
// taking them byte by byte made this check the larger part of a save.
std::size_t plain_ascii_run(std::string_view s, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // High bit set in each byte of `w` that is zero (exact when no byte has its high bit set).
  auto zero_bytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  std::size_t i = at;
  while (s.size() - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & kHigh) != 0) break;
    if ((((w - 0x20 * kOnes) & ~w & kHigh) | zero_bytes(w ^ (0x22 * kOnes)) |
         zero_bytes(w ^ (0x5C * kOnes))) != 0) {
      break;
    }
    i += 8;
  }
  return i - at;
}

bool valid_string(std::string_view s, std::size_t& i) {
  ++i;
  while (i < s.size()) {
    i += plain_ascii_run(s, i);
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (++i >= s.size()) return false;
      const char e = s[i];
      if (e == 'u') {
        // A surrogate stands only in a high-low pair, as the JSON reader demands.
        auto unit = [&](std::size_t at) -> long {
          if (s.size() < at + 4) return -1;
          long value = 0;
          for (std::size_t k = 0; k < 4; ++k) {
            const char h = s[at + k];
            if (!is_hex_digit(h)) return -1;
            value = value * 16 + (is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          return value;
        };
        const long first = unit(i + 1);
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
        i += 5;
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (s.size() < i + 2 || s[i] != '\\' || s[i + 1] != 'u') return false;
          const long second = unit(i + 2);
          if (second < 0xDC00 || second > 0xDFFF) return false;
          i += 6;
        }
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
          e != 't')
        return false;
      ++i;
      continue;
    }
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Two-byte characters (the umlauts of German text) are the common case.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() &&
        (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    const std::size_t length = utf8_sequence_length(s, i);
    if (length == 0) return false;
    i += length;
  }
  return false;
}

// Whether the number `text` (valid syntax) has a magnitude beyond what a double holds. The
// values' reader refuses those ("number overflow"), so the whole-text check must too; a number
// too small for a double reads as zero there and is taken.
bool overflows_double(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range either way: the sign of the decimal magnitude tells overflow from underflow.
  std::size_t at = text.starts_with('-') ? 1 : 0;
  long long magnitude = 0;
  const std::size_t integer_start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  const std::size_t integer_digits = at - integer_start;
  if (!(integer_digits == 1 && text[integer_start] == '0')) {
    magnitude = static_cast<long long>(integer_digits);
  } else if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] == '0') ++at, --magnitude;
  }
  const std::size_t e = text.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t k = e + 1;
    const bool negative = k < text.size() && text[k] == '-';
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    for (; k < text.size(); ++k)
      exponent = std::min<long long>(exponent * 10 + (text[k] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, within the range of a double
bool valid_number(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  // Only a number with an exponent or of over 300 digits can leave a double's range: the many
  // small numbers of a byte array never pay for the range check.
  bool may_overflow = i - start > 300;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
    may_overflow = true;
  }
  return !may_overflow || !overflows_double(s.substr(start, i - start));
}

// Whether `s` is exactly one JSON value with white space around it. Walks the text once
// without building anything; depth is not limited here (readers of values cap it).
// Where a member of the outermost object lies, as the check passes it.
struct MemberSpan {
  std::size_t key_begin = 0, key_end = 0;  // the key's text with its quotes
  std::size_t value_begin = 0, value_end = 0;
  bool too_deep = false;  // its value nests deeper than kMaxJsonDepth
};

// Whether `s` is one JSON value; `members` (when given) receives the members of the outermost
// value when it is an object, so that nobody walks the text a second time to find them.
bool is_json_text(std::string_view s, std::vector<MemberSpan>* members = nullptr) {
  std::size_t i = 0;
  std::vector<char> open;  // '{' or '[' per level
  bool member_starts = false;
  auto skip = [&] {
    while (i < s.size() && is_ws(s[i])) ++i;
  };
  auto key_and_colon = [&] {
    skip();
    const std::size_t key_begin = i;
    if (i >= s.size() || s[i] != '"' || !valid_string(s, i)) return false;
    if (members != nullptr && open.size() == 1) {
      members->push_back({key_begin, i});
      member_starts = true;
    }
    skip();
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    return true;
  };
  // A value just ended at i: a member's when it is a member of the outermost object.
  auto ended = [&] {
    if (members != nullptr && open.size() == 1 && !members->empty()) members->back().value_end = i;
  };
  for (;;) {
    // A value starts here.
    skip();
    if (i >= s.size()) return false;
    if (member_starts) {
      members->back().value_begin = i;
      member_starts = false;
    }
    const char c = s[i];
    if (c == '{' || c == '[') {
      open.push_back(c);
      if (members != nullptr && open.size() - 1 > kMaxJsonDepth && !members->empty()) {
        members->back().too_deep = true;
      }
      ++i;
      skip();
      if (i < s.size() && s[i] == (c == '{' ? '}' : ']')) {
        ++i;
        open.pop_back();
        ended();
      } else if (c == '{') {
        if (!key_and_colon()) return false;
        continue;
      } else {
        continue;
      }
    } else if (c == '"') {
      if (!valid_string(s, i)) return false;
      ended();
    } else if (c == '-' || is_digit(c)) {
      if (!valid_number(s, i)) return false;
      ended();
    } else if (s.substr(i, 4) == "true" || s.substr(i, 4) == "null") {
      i += 4;
      ended();
    } else if (s.substr(i, 5) == "false") {
      i += 5;
      ended();
    } else {
      return false;
    }
    // After a value: a separator, the end of containers, or the end of the text.
    for (;;) {
      skip();
      if (open.empty()) return i == s.size();
      if (i >= s.size()) return false;
      const char close = open.back() == '{' ? '}' : ']';
      if (s[i] == close) {
        ++i;
        open.pop_back();
        ended();
        continue;
      }
      if (s[i] != ',') return false;
      ++i;
      if (open.back() == '{' && !key_and_colon()) return false;
      break;
    }
  }
}

std::string number_text(const nlohmann::json& v) { return v.dump(); }

std::string expected_kind_cause(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + number_text(v) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + number_text(v) + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Result<nlohmann::json> parse_json_capped(std::string_view text) {
  // The reader takes a NUL byte for the end of its input and would accept `true` + NUL + junk.
  // JSON allows none anywhere (inside a string it must be escaped).
  if (text.find('\0') != std::string_view::npos) return fail("invalid JSON");
  Scanner sc(text);
  sc.skip_ws();
  bool too_deep = false;
  if (!sc.skip_value(too_deep)) {
    // Let the reader describe the fault.
  }
  if (too_deep) return fail("recursion limit exceeded");
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

Result<CommandArgs> CommandArgs::parse(std::string command, std::string text, bool wipe_text) {
  CommandArgs args;
  args.wipe_text_ = wipe_text;
  args.command_ = std::move(command);
  args.text_ = std::move(text);
  std::string_view s = args.text_;
  Scanner sc(s);
  sc.skip_ws();
  if (s.find('\0') != std::string_view::npos) {
    return fail("invalid args for command `" + args.command_ + "`: malformed JSON object");
  }
  if (!sc.consume('{'))
    return fail("invalid args for command `" + args.command_ + "`: expected a JSON object");
  // Every value is checked, also those no command reads: a text that is not JSON is no call.
  // The one pass also finds the members: a saved workspace is hundreds of megabytes.
  std::vector<MemberSpan> members;
  if (!is_json_text(s, &members))
    return fail("invalid args for command `" + args.command_ + "`: malformed JSON object");
  for (const MemberSpan& member : members) {
    std::string_view raw_key = s.substr(member.key_begin, member.key_end - member.key_begin);
    std::string key;
    if (raw_key.find('\\') == std::string_view::npos) {
      key.assign(raw_key.substr(1, raw_key.size() - 2));
    } else {
      auto decoded = nlohmann::json::parse(raw_key, nullptr, false);
      if (!decoded.is_string())
        return fail("invalid args for command `" + args.command_ + "`: malformed JSON object");
      key = decoded.get<std::string>();
    }
    args.entries_.push_back(
        {std::move(key), member.value_begin, member.value_end, member.too_deep});
  }
  return args;
}

CommandArgs::~CommandArgs() {
  if (wipe_text_) wipe_string(text_);
}

CommandArgs CommandArgs::empty(std::string command) {
  CommandArgs args;
  args.command_ = std::move(command);
  args.text_ = "{}";
  return args;
}

const CommandArgs::Entry* CommandArgs::find(std::string_view key) const {
  // A repeated key counts with its last value, as a JSON object reader keeps it.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

Error CommandArgs::invalid(std::string_view key, std::string_view cause) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ +
              "`: " + std::string(cause));
}

const BinaryArgument* CommandArgs::find_binary(std::string_view key) const {
  for (const auto& binary : binary_) {
    if (binary.key == key) return &binary;
  }
  return nullptr;
}

Result<std::vector<std::uint8_t>> CommandArgs::binary_bytes(const BinaryArgument& binary,
                                                            const ByteArrayRules& rules) const {
  // The same causes as decode_byte_array gives for the array form.
  const auto bytes = binary.bytes();
  if (bytes.empty() && !rules.empty.empty()) return invalid(binary.key, rules.empty);
  if (bytes.size() > rules.max_elements) return invalid(binary.key, rules.too_large);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

Result<std::string_view> CommandArgs::raw(std::string_view key, JsonDepth depth) const {
  if (find_binary(key)) return invalid(key, "invalid type: byte array, expected JSON text");
  const Entry* e = find(key);
  if (!e) {
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  }
  if (e->too_deep && depth == JsonDepth::kCapped) return invalid(key, "recursion limit exceeded");
  return std::string_view(text_).substr(e->begin, e->end - e->begin);
}

Result<nlohmann::json> CommandArgs::value(std::string_view key) const {
  if (const BinaryArgument* binary = find_binary(key)) {
    // Only a caller that sends bytes where no bytes belong gets here; the array form keeps the
    // answers (a type mismatch, or the value itself) the same as for JSON text.
    const auto bytes = binary->bytes();
    return nlohmann::json(std::vector<unsigned>(bytes.begin(), bytes.end()));
  }
  auto text = raw(key);
  if (!text) return text.failure();
  auto parsed = parse_json_capped(*text);
  if (!parsed) return invalid(key, parsed.error());
  return parsed;
}

Result<std::string> CommandArgs::string(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.failure();
  if (!v->is_string()) return invalid(key, expected_kind_cause(*v, "a string"));
  return v->get<std::string>();
}

namespace {

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool read_hex4(std::string_view s, std::size_t at, char32_t& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return true;
}

// Decodes one JSON string token (quotes included) into `out`, whose capacity already holds the
// token, so no reallocation leaves a copy behind. False for anything the JSON reader refuses.
bool decode_json_string(std::string_view s, std::string& out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  const std::size_t end = s.size() - 1;
  std::size_t i = 1;
  while (i < end) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return false;
    if (c == '"') return false;
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(s.substr(0, end), i);
      if (length == 0) return false;
      out.append(s.data() + i, length);
      i += length;
      continue;
    }
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (i + 1 >= end) return false;
    const char escape = s[i + 1];
    i += 2;
    switch (escape) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        char32_t unit;
        if (i + 4 > end || !read_hex4(s, i, unit)) return false;
        i += 4;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          char32_t low;
          if (i + 6 > end || s[i] != '\\' || s[i + 1] != 'u' || !read_hex4(s, i + 2, low) ||
              low < 0xDC00 || low > 0xDFFF)
            return false;
          i += 6;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

Result<SecretString> CommandArgs::secret_string(std::string_view key) const {
  auto text = raw(key);
  if (!text) return text.failure();
  // Anything but a string is no secret: the generic path describes it.
  if (text->empty() || text->front() != '"') {
    auto other = string(key);
    if (!other) return other.failure();
    return SecretString(std::move(*other));
  }
  std::string decoded;
  // Decoding never grows a token, so this is the one buffer. On the heap even for a short
  // text: a string kept inline would leave its characters behind when moved.
  decoded.reserve(std::max<std::size_t>(text->size(), 32));
  if (!decode_json_string(*text, decoded)) {
    wipe_string(decoded);
    return invalid(key, "invalid JSON");
  }
  return SecretString(std::move(decoded));
}

Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  if (!find(key) && !find_binary(key)) return std::optional<std::string>();
  auto v = value(key);
  if (!v) return v.failure();
  if (v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid(key, expected_kind_cause(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::uint64_t> CommandArgs::u64(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.failure();
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer())
    return invalid(key, "invalid value: integer `" + v->dump() + "`, expected u64");
  return invalid(key, expected_kind_cause(*v, "u64"));
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.failure();
  if (!v->is_boolean()) return invalid(key, expected_kind_cause(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::vector<std::string>> CommandArgs::strings(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.failure();
  if (!v->is_array()) return invalid(key, expected_kind_cause(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return invalid(key, expected_kind_cause(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key,
                                                     const ByteArrayRules& rules) const {
  if (const BinaryArgument* binary = find_binary(key)) return binary_bytes(*binary, rules);
  auto text = raw(key);
  if (!text) return text.failure();
  auto decoded = decode_byte_array(*text, rules);
  if (!decoded) return invalid(key, decoded.error());
  return decoded;
}

Result<void> CommandArgs::check_bytes(std::string_view key, const ByteArrayRules& rules) const {
  if (const BinaryArgument* binary = find_binary(key)) {
    // Bytes need no decoding: only the rules are checked, and nothing is copied until taken.
    const auto bytes = binary->bytes();
    if (bytes.empty() && !rules.empty.empty()) return invalid(key, rules.empty);
    if (bytes.size() > rules.max_elements) return invalid(key, rules.too_large);
    return {};
  }
  auto decoded = bytes(key, rules);
  if (!decoded) return decoded.failure();
  cached_bytes_key_ = std::string(key);
  cached_bytes_ = std::move(decoded).value();
  return {};
}

Result<std::vector<std::uint8_t>> CommandArgs::take_bytes(std::string_view key,
                                                          const ByteArrayRules& rules) const {
  if (cached_bytes_ && cached_bytes_key_ == key) {
    std::vector<std::uint8_t> out = std::move(*cached_bytes_);
    cached_bytes_.reset();
    return out;
  }
  for (auto& binary : binary_) {
    if (binary.key != key) continue;
    if (!binary.owned.empty()) {
      if (auto checked = check_bytes(key, rules); !checked) return checked.failure();
      return std::move(binary.owned);
    }
    auto taken = binary_bytes(binary, rules);
    if (taken) {
      // One copy at a time: the caller's bytes are let go once ours exist.
      binary.data = {};
      binary.holder.reset();
    }
    return taken;
  }
  return bytes(key, rules);
}

namespace {

// The reader's description of the first element that is not a plain byte value.
Error describe_bad_element(std::string_view rest) {
  Scanner sc(rest);
  bool too_deep = false;
  if (!sc.skip_value(too_deep)) return fail("invalid JSON in byte array");
  if (too_deep) return fail("recursion limit exceeded");
  auto item = nlohmann::json::parse(rest.substr(0, sc.pos()), nullptr, false);
  if (item.is_discarded()) return fail("invalid JSON in byte array");
  if (item.is_number_integer() || item.is_number_unsigned()) {
    return fail("invalid value: integer `" + item.dump() + "`, expected u8");
  }
  return fail(expected_kind_cause(item, "u8"));
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view s,
                                                    const ByteArrayRules& rules) {
  const char* p = s.data();
  const char* const end = p + s.size();
  auto skip_ws = [&] {
    while (p < end && is_ws(*p)) ++p;
  };
  skip_ws();
  if (p == end || *p != '[') {
    auto v = parse_json_capped(s);
    if (!v) return v.failure();
    return fail(expected_kind_cause(*v, rules.expected));
  }
  ++p;
  // Counting the separators first sizes the buffer exactly once: peak memory stays at one copy
  // of the bytes however large the array.
  std::size_t commas = 0;
  for (const char* c = p; c < end; ++c) commas += (*c == ',');
  std::vector<std::uint8_t> out(std::min(commas + 1, rules.max_elements));
  std::uint8_t* o = out.data();
  skip_ws();
  if (p < end && *p == ']') {
    ++p;
    skip_ws();
    if (p != end) return fail("trailing characters");
    if (!rules.empty.empty()) return fail(std::string(rules.empty));
    out.clear();
    return out;
  }
  auto digit = [&](const char* q) { return q < end && static_cast<unsigned>(*q - '0') <= 9; };
  for (;;) {
    skip_ws();
    const char* element = p;
    if (static_cast<std::size_t>(o - out.data()) == rules.max_elements) {
      return fail(std::string(rules.too_large));
    }
    // One to three digits without a leading zero, at most 255; anything else takes the slow
    // path, which only has to explain the fault.
    if (!digit(p)) return describe_bad_element(std::string_view(element, end - element));
    unsigned value = static_cast<unsigned>(*p++ - '0');
    if (digit(p)) {
      if (value == 0) return describe_bad_element(std::string_view(element, end - element));
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      if (digit(p)) {
        value = value * 10 + static_cast<unsigned>(*p++ - '0');
        if (digit(p) || value > 255)
          return describe_bad_element(std::string_view(element, end - element));
      }
    }
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) {
      return describe_bad_element(std::string_view(element, end - element));
    }
    if (o == out.data() + out.size()) return fail("invalid JSON in byte array");
    *o++ = static_cast<std::uint8_t>(value);
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    skip_ws();
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    if (p < end && *p == ']') {
      ++p;
      skip_ws();
      if (p != end) return fail("trailing characters");
      out.resize(static_cast<std::size_t>(o - out.data()));
      return out;
    }
    return fail("invalid JSON in byte array");
  }
}

std::string encode_byte_array(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::pair<char[4], std::uint8_t>, 256> t{};
    for (int v = 0; v < 256; ++v) {
      std::string digits = std::to_string(v);
      std::memcpy(t[v].first, digits.data(), digits.size());
      t[v].second = static_cast<std::uint8_t>(digits.size());
    }
    return t;
  }();
  std::string out;
  out.resize(2 + size * 4);
  char* p = out.data();
  *p++ = '[';
  for (std::size_t k = 0; k < size; ++k) {
    if (k) *p++ = ',';
    const auto& entry = table[data[k]];
    std::memcpy(p, entry.first, 3);
    p += entry.second;
  }
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

}  // namespace tavrino
