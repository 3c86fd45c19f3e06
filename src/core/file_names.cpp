/*
 * Fits user-chosen file names into a byte limit: file_suffix splits off a short type suffix and
 * whole_characters cuts the stem on a character boundary, so the suffix survives.
 */
#include "core/file_names.h"

#include <algorithm>

#include "core/utf8.h"

namespace tavrino {
namespace {

constexpr std::size_t kSuffixMaxBytes = 16;

}  // namespace

std::size_t whole_characters(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A byte that starts no character is cut like a character of its own.
    const std::size_t length = std::max<std::size_t>(1, utf8_sequence_length(text, at));
    // Example: "aé" with limit 2 returns 1, since "é" would end at byte 3.
    if (at + length > limit) break;
    at += length;
  }
  return at;
}

std::string_view file_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kSuffixMaxBytes) return {};
  return name.substr(dot);
}

std::string fitted_file_name(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return std::string(name);
  std::string_view suffix = file_suffix(name);
  // A suffix filling the whole limit is dropped, so the stem gets all of it.
  if (suffix.size() >= limit) suffix = {};
  const std::string_view stem = name.substr(0, name.size() - suffix.size());
  return std::string(stem.substr(0, whole_characters(stem, limit - suffix.size()))) +
         std::string(suffix);
}

}  // namespace tavrino
