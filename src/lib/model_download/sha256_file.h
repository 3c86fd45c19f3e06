#pragma once
// The SHA-256 digest of a file, read in blocks of 1 MiB so that multi-gigabyte model files never
// sit in memory.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tavrino {

inline constexpr std::size_t kDigestReadBlock = 1048576;

// 64 lower-case hexadecimal characters. Fails with "Modell-Hash konnte nicht gelesen werden: "
// + cause when the file cannot be opened, "Modell-Hash konnte nicht berechnet werden: " + cause
// when a read fails.
Result<std::string> sha256_file_blocking(const std::filesystem::path& path);

}  // namespace tavrino
