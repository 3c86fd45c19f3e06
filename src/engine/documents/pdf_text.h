#pragma once
// The text of a PDF held in memory.

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace tavrino {

// The text of all pages in page order, one line feed between pages. Fails with the cause only.
Result<std::string> pdf_text(std::span<const std::uint8_t> bytes);

}  // namespace tavrino
