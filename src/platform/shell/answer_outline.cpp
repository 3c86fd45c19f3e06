/*
 * Builds the outline of a compact {"ok":{...}} answer in one forward pass, without parsing it into
 * a tree. Walk is a cursor that only checks and skips tokens. Outliner drives it through the
 * answer's object and writes three texts as it goes: value_ (the value with long members at 0),
 * lists_ (for each array member, its key and entry numbers) and lazy_ (where each long member
 * stood); run joins them. Each kept piece goes to the caller's keep as an offset and size into the
 * original answer. The first 0 from keep, or the first malformed token, gives no outline.
 */
#include "platform/shell/answer_outline.h"

#include <charconv>
#include <cstring>

namespace tavrino::platform::bridge {
namespace {

constexpr std::string_view kOkHead = "{\"ok\":";

// Walks compact JSON text. Every step checks the end; a step that fails leaves `ok` false and
// the outline is given up.
class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool ok() const { return ok_; }
  bool peek(char c) const { return ok_ && at_ < text_.size() && text_[at_] == c; }

  bool take(char c) {
    if (!peek(c)) return ok_ = false;
    ++at_;
    return true;
  }

  // Past the string that starts here. Long texts are crossed with memchr, quote to quote.
  bool skip_string() {
    // A quote counts as closing only after an even run of backslashes, counted back no further
    // than the string's first character. In "a\\" the two backslashes escape each other and the
    // quote ends the string; in "a\" it does not.
    if (!take('"')) return false;
    const char* data = text_.data();
    std::size_t from = at_;
    for (;;) {
      const void* found = std::memchr(data + from, '"', text_.size() - from);
      if (found == nullptr) return ok_ = false;
      const std::size_t quote = static_cast<const char*>(found) - data;
      std::size_t backslashes = 0;
      while (quote - backslashes > at_ && data[quote - 1 - backslashes] == '\\') ++backslashes;
      from = quote + 1;
      if (backslashes % 2 == 0) break;
    }
    at_ = from;
    return true;
  }

  // Past the value that starts here.
  bool skip_value() {
    if (!ok_ || at_ >= text_.size()) return ok_ = false;
    const char first = text_[at_];
    if (first == '"') return skip_string();
    // A scalar (number, true, false, null) runs to the next delimiter. A run of length zero means
    // the value starts with a delimiter, which fails.
    if (first != '{' && first != '[') {
      const std::size_t start = at_;
      while (at_ < text_.size() && std::strchr(",:]}\"{[ \t\r\n", text_[at_]) == nullptr) ++at_;
      return ok_ = at_ > start;
    }
    // Containers are skipped by depth alone, with strings crossed whole so a bracket inside one is
    // not counted. For [1,{"a":"]"}] depth goes 1, 2, 1, 0, and the loop ends after the last
    // bracket.
    std::size_t depth = 0;
    do {
      if (at_ >= text_.size()) return ok_ = false;
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0);
    return true;
  }

  std::string_view from(std::size_t start) const { return text_.substr(start, at_ - start); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

void append_number(OutlineText& text, std::size_t number) {
  // 24 bytes hold any 64-bit size_t, whose largest value has 20 digits.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

class Outliner {
 public:
  Outliner(std::string_view answer,
           const std::function<std::uint32_t(std::size_t, std::size_t)>& keep)
      : walk_(answer), keep_(keep) {}

  std::optional<OutlineText> run(std::size_t answer_size) {
    // outline_answer has already checked the head, so these takes only move past {"ok":.
    for (char c : kOkHead) walk_.take(c);
    value_ += '[';
    lists_ = "[";
    lazy_ = "[";
    if (!object_members([&](std::string_view key) { return member(key); })) return std::nullopt;
    // The outer object must close and end the text exactly; anything after it gives no outline.
    if (!walk_.take('}') || walk_.at() != answer_size) return std::nullopt;
    value_ += ',';
    value_ += lists_;
    value_ += "],";
    value_ += lazy_;
    value_ += "]]";
    return std::move(value_);
  }

 private:
  // An object here, its members each handed to `member` (at the value, its key's text given),
  // written into value_ with their commas.
  template <typename Member>
  bool object_members(Member&& member) {
    if (!walk_.take('{')) return false;
    value_ += '{';
    bool first = true;
    while (!walk_.peek('}')) {
      if (!first && !walk_.take(',')) return false;
      if (!first) value_ += ',';
      first = false;
      const std::size_t key_start = walk_.at();
      if (!walk_.skip_string()) return false;
      const std::string_view key = walk_.from(key_start);
      if (!walk_.take(':')) return false;
      // The key is copied with its quotes, so it stays a valid JSON string in all three texts.
      value_ += key;
      value_ += ':';
      if (!member(key)) return false;
    }
    value_ += '}';
    return walk_.take('}');
  }

  // A member of the answer's value: an array is a list of entries, anything else goes whole.
  bool member(std::string_view key) {
    const std::size_t start = walk_.at();
    if (!walk_.peek('[')) {
      if (!walk_.skip_value()) return false;
      value_ += walk_.from(start);
      return true;
    }
    // list_count_ counts the arrays finished so far. It is this list's ordinal in lists_, and the
    // one its long members record in lazy_.
    if (list_count_ > 0) lists_ += ',';
    lists_ += '[';
    lists_ += key;
    lists_ += ",[";
    walk_.take('[');
    value_ += '[';
    for (std::size_t index = 0; !walk_.peek(']'); ++index) {
      if (index > 0) {
        if (!walk_.take(',')) return false;
        value_ += ',';
        lists_ += ',';
      }
      if (!entry(index)) return false;
    }
    walk_.take(']');
    value_ += ']';
    lists_ += "]]";
    ++list_count_;
    return walk_.ok();
  }

  bool entry(std::size_t index) {
    const std::size_t start = walk_.at();
    if (walk_.peek('{')) {
      const bool read = object_members([&](std::string_view key) {
        const std::size_t value_start = walk_.at();
        if (!walk_.skip_value()) return false;
        const std::size_t size = walk_.at() - value_start;
        // Values of at most 1024 bytes stay inline. A longer one is written as 0 and gets a lazy_
        // record: 0,2,"text",5 marks member "text" of the third entry of the first list, kept
        // under number 5.
        if (size <= kOutlineLongValueBytes) {
          value_ += walk_.from(value_start);
          return true;
        }
        value_ += '0';
        // lazy_ starts as "[", so a size above 1 means a record is already there and needs a comma
        // first.
        if (lazy_.size() > 1) lazy_ += ',';
        append_number(lazy_, list_count_);
        lazy_ += ',';
        append_number(lazy_, index);
        lazy_ += ',';
        lazy_ += key;
        lazy_ += ",";
        return kept(value_start, size, lazy_);
      });
      if (!read) return false;
    } else {
      if (!walk_.skip_value()) return false;
      value_ += walk_.from(start);
    }
    // The whole entry is kept after its long members, so keep sees those members first and the
    // entry last.
    return kept(start, walk_.at() - start, lists_);
  }

  bool kept(std::size_t offset, std::size_t size, OutlineText& into) {
    const std::uint32_t number = keep_(offset, size);
    if (number == 0) return false;
    append_number(into, number);
    return true;
  }

  Walk walk_;
  // Held by reference: outline_answer builds and runs the Outliner in one expression, so the keep
  // it was given outlives it.
  const std::function<std::uint32_t(std::size_t, std::size_t)>& keep_;
  OutlineText value_;
  OutlineText lists_;
  OutlineText lazy_;
  std::size_t list_count_ = 0;
};

}  // namespace

std::optional<OutlineText> outline_answer(
    std::string_view answer, const std::function<std::uint32_t(std::size_t, std::size_t)>& keep) {
  if (!answer.starts_with(kOkHead)) return std::nullopt;
  return Outliner(answer, keep).run(answer.size());
}

}  // namespace tavrino::platform::bridge
