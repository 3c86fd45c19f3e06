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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::platform::bridge {

inline constexpr std::size_t kOutlineLongValueBytes = 1024;

// keep(offset, size) keeps that part of `answer` and answers its number, or 0 when it cannot
// (the outline then fails; the caller lets go of what was kept).
std::optional<std::string> outline_answer(
    std::string_view answer, const std::function<std::uint32_t(std::size_t, std::size_t)>& keep);

}  // namespace tavrino::platform::bridge
