#pragma once
// Report images as they arrive from the upload store, and the check of their headers.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrino {

struct VisionImage {
  std::string name;                // the uploaded file name; its ending decides the format
  std::vector<std::uint8_t> data;  // the file's bytes
};

inline constexpr const char* kImageFormatText =
    "Bildformat ist ungültig oder wird nicht unterstützt.";
inline constexpr const char* kImageDimensionsText =
    "Bildabmessungen überschreiten das sichere Limit.";

// Accepts a PNG (".png") or JPEG (".jpg", ".jpeg", ASCII case ignored) whose header names its
// size, each side 1..8192 pixels and at most 25,000,000 pixels in all. The bytes come from the
// page and are untrusted: every read is checked against their length.
Status validate_vision_image(const VisionImage& image);

}  // namespace tavrino
