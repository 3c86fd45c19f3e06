#pragma once
// Where the program keeps and finds its files on Linux (XDG base directories).

#include <filesystem>

#include "core/result.h"

namespace tavrino::platform {

// Fixed once: the data folder's name must never change under existing users.
inline constexpr const char* kAppIdentifier = "de.tavrino.lokal";

// $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>), created 0700 when missing.
Result<std::filesystem::path> app_data_folder();
// The XDG user folder DOWNLOAD, else ~/Downloads.
Result<std::filesystem::path> downloads_folder();
// $TAVRINO_RESOURCE_DIR, else <prefix>/share/tavrino when installed, else the program's folder.
std::filesystem::path resource_folder();

}  // namespace tavrino::platform
