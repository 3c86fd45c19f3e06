/*
 * Locates and walks a ZIP central directory held wholly in memory. find_zip_directory scans
 * backwards for the end record and follows the ZIP64 locator when the classic fields are
 * saturated. It also checks that the whole directory lies inside the bytes. read_zip_entry then
 * reads one central header per call, advancing a position the caller holds, and takes ZIP64 sizes
 * from the extra field. Reader::le does no bounds check itself, so each read either follows a has
 * check or lies within bounds already established.
 */
#include "engine/documents/zip_directory.h"

#include <algorithm>

namespace tavrino {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
// The comment length of the end record is a 16-bit field, so the record starts at most this many
// bytes before its last possible position. This limits the backward scan.
constexpr std::size_t kMaxCommentSize = 65'535;

// Little-endian reads that refuse to pass the end of the bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The check is written as length <= size - position, after position <= size, so offsets taken
  // from the archive cannot overflow the sum.
  bool has(std::uint64_t position, std::uint64_t length) const {
    return position <= bytes_.size() && length <= bytes_.size() - position;
  }
  std::uint64_t le(std::uint64_t position, int width) const {
    std::uint64_t value = 0;
    // The value is built from the highest byte down: bytes 34 12 read at width 2 give 0x1234.
    for (int k = width - 1; k >= 0; --k) value = (value << 8) | bytes_[position + k];
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::optional<ZipDirectory> find_zip_directory(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  if (bytes.size() < kEndSize) return std::nullopt;
  const std::size_t last = bytes.size() - kEndSize;
  const std::size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  // The scan runs from the last possible start down to first inclusive, so the record nearest the
  // end wins. For 100 bytes, last is 78 and first is 0.
  for (std::size_t at = last + 1; at-- > first;) {
    if (in.le(at, 4) != kEndSignature) continue;
    if (at + kEndSize + in.le(at + 20, 2) != bytes.size()) continue;  // comment must fit exactly
    ZipDirectory dir{in.le(at + 10, 2), in.le(at + 16, 4), in.le(at + 12, 4)};
    // All ones in any classic field means the real values sit in the ZIP64 end record. That record
    // is reached through the locator 20 bytes before the classic record, which stores its offset
    // at locator+8.
    const bool zip64 =
        dir.entry_count == 0xFFFF || dir.offset == 0xFFFFFFFF || dir.size == 0xFFFFFFFF;
    if (zip64) {
      if (at < 20 || in.le(at - 20, 4) != kZip64LocatorSignature) return std::nullopt;
      const std::uint64_t end64 = in.le(at - 12, 8);
      if (!in.has(end64, 56) || in.le(end64, 4) != kZip64EndSignature) return std::nullopt;
      dir = ZipDirectory{in.le(end64 + 32, 8), in.le(end64 + 48, 8), in.le(end64 + 40, 8)};
    }
    // Both forms end here. A directory that does not lie wholly inside the bytes is refused.
    if (!in.has(dir.offset, dir.size)) return std::nullopt;
    return dir;
  }
  return std::nullopt;
}

std::optional<ZipEntryInfo> read_zip_entry(std::span<const std::uint8_t> bytes,
                                           std::uint64_t& position) {
  Reader in(bytes);
  if (!in.has(position, kCentralSize) || in.le(position, 4) != kCentralSignature)
    return std::nullopt;
  ZipEntryInfo entry;
  entry.compressed_size = in.le(position + 20, 4);
  entry.uncompressed_size = in.le(position + 24, 4);
  const std::uint64_t name_length = in.le(position + 28, 2);
  const std::uint64_t extra_length = in.le(position + 30, 2);
  const std::uint64_t comment_length = in.le(position + 32, 2);
  const std::uint64_t name_at = position + kCentralSize;
  // The name, extra field and comment must all lie within the bytes before any of them is read.
  if (!in.has(name_at, name_length + extra_length + comment_length)) return std::nullopt;
  entry.name.assign(reinterpret_cast<const char*>(bytes.data() + name_at), name_length);

  // ZIP64 sizes: the extra field holds the 8-byte values of the fields that read all ones,
  // uncompressed first.
  std::uint64_t extra = name_at + name_length;
  const std::uint64_t extra_end = extra + extra_length;
  // Fewer than four remaining bytes cannot hold an extra-field header and are ignored.
  while (extra + 4 <= extra_end) {
    const std::uint64_t id = in.le(extra, 2), length = in.le(extra + 2, 2);
    if (extra + 4 + length > extra_end) return std::nullopt;
    if (id == 0x0001) {
      std::uint64_t field = extra + 4;
      // Only saturated fields take a value from the extra field, in this order. If just the
      // compressed size reads all ones, the first 8 bytes hold it.
      for (std::uint64_t* size : {&entry.uncompressed_size, &entry.compressed_size}) {
        if (*size != 0xFFFFFFFF) continue;
        if (field + 8 > extra + 4 + length) return std::nullopt;
        *size = in.le(field, 8);
        field += 8;
      }
    }
    extra += 4 + length;
  }
  // The next header starts right after this one's comment, so repeated calls walk the directory.
  position = extra_end + comment_length;
  return entry;
}

bool is_safe_relative_path(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  // Any name whose second character is a colon is refused, "a:b" as well as "C:x".
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  // Splits on both kinds of slash; the <= also visits the empty piece after a trailing separator.
  // "a/../b" fails on its middle piece, while "a..b" and "..." pass.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace tavrino
