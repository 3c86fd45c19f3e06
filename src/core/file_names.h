#pragma once
// File names made from text the user chose (a title, an imported file's name): a name holds at
// most 255 bytes on the file systems the data and Downloads folders live on, and a longer one
// fails with "File name too long" however short the path.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrino {

inline constexpr std::size_t kFileNameMaxBytes = 255;

// Bytes of the longest start of `text` within `limit` bytes that ends between two characters.
std::size_t whole_characters(std::string_view text, std::size_t limit);

// The part of `name` that tells its type: from its last dot, when that is not the first byte and
// the part is at most 16 bytes long (a longer one is part of a title); else empty.
std::string_view file_suffix(std::string_view name);

// `name` within `limit` bytes: the end of its stem goes, by whole characters, so that the
// suffix (".doc", ".m4a") still tells the file's type.
std::string fitted_file_name(std::string_view name, std::size_t limit);

}  // namespace tavrino
