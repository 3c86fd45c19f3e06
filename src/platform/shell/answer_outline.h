#pragma once
// The outline of a large answer {"ok":{...}} (a loaded workspace) for the page: everything
// the page needs to show its first screen, without the long texts. Turning a year of sessions
// into one page string and parsing it took the page seconds before it could draw anything; the
// outline is a few hundred bytes an entry, and the long values stay here, each kept under a
// number the page asks for when it first reads it.
//
// The answer's value is an object. Each element of an array among its members is a list
// entry: its whole text is kept (the page sends it again by number while the entry is
// unchanged), and, when it is an object, each of its members whose text is longer than
// kOutlineLongValueBytes is kept and stands as 0 in the outline. The outline is the JSON text
//   [VALUE, [[KEY, [ENTRY NUMBER, ...]], ...], [LIST, INDEX, MEMBER, NUMBER, ...]]
// VALUE the answer's value with the long members at 0; then one [KEY, numbers] per array
// member, in the order they stand; then for each long member the ordinal of its list in the
// second part, the entry's index, the member's key and the number of its kept text. Numbers
// are never 0.
//
// The text must be compact (no white space between tokens), as the back end writes it; a text
// that is not, or is no such answer, has no outline and goes to the page whole.

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::platform::bridge {

inline constexpr std::size_t kOutlineLongValueBytes = 1024;

// The outline holds titles and names: every buffer it grows through is wiped when let go.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* data, std::size_t count) {
    explicit_bzero(data, count * sizeof(T));
    std::allocator<T>().deallocate(data, count);
  }
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};
using OutlineText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// keep(offset, size) keeps that part of `answer` and answers its number, or 0 when it cannot
// (the outline then fails; the caller lets go of what was kept).
std::optional<OutlineText> outline_answer(
    std::string_view answer, const std::function<std::uint32_t(std::size_t, std::size_t)>& keep);

}  // namespace tavrino::platform::bridge
