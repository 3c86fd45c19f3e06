#pragma once
// The central directory of a ZIP archive in memory, read with bounds checks on every field and
// without decompressing anything. libarchive does not expose an entry's compressed size, which
// the decompression limits need before any entry is unpacked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrino {

struct ZipEntryInfo {
  std::string name;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

struct ZipDirectory {
  std::uint64_t entry_count = 0;  // as the end record declares it
  std::uint64_t offset = 0;       // of the first central header
  std::uint64_t size = 0;         // of all central headers
};

// The end record (with its ZIP64 form); nothing when the bytes hold none.
std::optional<ZipDirectory> find_zip_directory(std::span<const std::uint8_t> bytes);

// Reads the central header at `position` and moves `position` past it; nothing when the header
// is truncated or does not carry its signature.
std::optional<ZipEntryInfo> read_zip_entry(std::span<const std::uint8_t> bytes,
                                           std::uint64_t& position);

// A relative path without a parent-folder step, drive letter or NUL.
bool is_safe_relative_path(const std::string& name);

}  // namespace tavrino
