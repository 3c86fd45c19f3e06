#pragma once
// Unsigned decimal numbers from outside text (HTTP headers, kernel files): digits only, and a
// value that does not fit 64 bits is refused rather than wrapped.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tavrino {

inline std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace tavrino
