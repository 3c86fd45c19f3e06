/*
 * Decides whether an uploaded report image is an acceptable PNG or JPEG by reading only its
 * header. validate_vision_image lowercases the ASCII letters of the file name to pick a parser by
 * ending. The parser pulls width and height from the bytes, checking every index against their
 * length, and the size limits are applied to that result. A file whose ending, signature or header
 * structure does not fit gets kImageFormatText; a readable header with sizes out of range gets
 * kImageDimensionsText.
 */
#include "engine/request/vision_image.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace tavrino {
namespace {

struct Dimensions {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

constexpr std::uint64_t kMaxSide = 8'192;
constexpr std::uint64_t kMaxPixels = 25'000'000;

// Big-endian: the byte at `at` is the most significant; callers keep at + 3 within the span.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// Big-endian, most significant byte first; callers keep at + 1 within the span.
std::uint16_t read_be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::optional<Dimensions> png_dimensions(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // 24 bytes reach through the fixed signature, the first chunk's length and type, and its two
  // 4-byte size fields at 16 and 20.
  if (bytes.size() < 24) return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i) {
    if (bytes[i] != kSignature[i]) return std::nullopt;
  }
  // The first chunk must be IHDR, which carries width and then height.
  if (bytes[12] != 'I' || bytes[13] != 'H' || bytes[14] != 'D' || bytes[15] != 'R') {
    return std::nullopt;
  }
  return Dimensions{read_be32(bytes, 16), read_be32(bytes, 20)};
}

bool is_frame_header(std::uint8_t marker) {
  switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
      return true;
    default:
      return false;
  }
}

// These markers are handled with no length field, so the walk moves straight on to the next
// marker.
bool stands_alone(std::uint8_t marker) {
  return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01;
}

// Walks the marker segments after the start-of-image marker up to the first frame header.
std::optional<Dimensions> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  for (;;) {
    // Each segment must start with 0xFF and leave at least four bytes, room for the marker and a
    // length.
    if (pos >= size || size - pos < 4 || bytes[pos] != 0xFF) return std::nullopt;
    while (pos < size && bytes[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return std::nullopt;
    const std::uint8_t marker = bytes[pos];
    ++pos;  // now right after the marker byte
    // Reaching either of these markers before any frame header ends the search without dimensions.
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (stands_alone(marker)) continue;
    if (size - pos < 2) return std::nullopt;
    const std::size_t length = read_be16(bytes, pos);
    // The length counts its own two bytes, so a value under 2 is malformed, and it must fit in the
    // bytes left after the marker.
    if (length < 2 || length > size - pos) return std::nullopt;
    if (is_frame_header(marker)) {
      // length, precision (1 byte), height and width (2 bytes each)
      if (length < 7) return std::nullopt;
      // From pos the segment holds length (2 bytes), precision (1), height at pos + 3 and width at
      // pos + 5; a length of 7 or more keeps both inside the checked segment.
      return Dimensions{read_be16(bytes, pos + 5), read_be16(bytes, pos + 3)};
    }
    // Skips the whole segment, length field included, to the next marker.
    pos += length;
  }
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Status validate_vision_image(const VisionImage& image) {
  std::string name = image.name;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::optional<Dimensions> dimensions;
  // A name of three characters or fewer cannot end in any accepted suffix and is refused as a
  // format error.
  if (name.size() > 3) {
    // Example: "Scan.JPEG" lowercases to "scan.jpeg" and goes to the JPEG parser; the content is
    // not sniffed, so PNG bytes under a .jpg name are refused.
    if (ends_with(name, ".png")) {
      dimensions = png_dimensions(image.data);
    } else if (ends_with(name, ".jpg") || ends_with(name, ".jpeg")) {
      dimensions = jpeg_dimensions(image.data);
    }
  }
  if (!dimensions) return fail(kImageFormatText);
  const auto [width, height] = *dimensions;
  // The side checks run first, so the product is at most 8,192 × 8,192 = 67,108,864 and cannot
  // overflow; e.g. 8,000 × 4,000 = 32,000,000 passes the sides but exceeds the pixel limit.
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide ||
      width * height > kMaxPixels) {
    return fail(kImageDimensionsText);
  }
  return {};
}

}  // namespace tavrino
