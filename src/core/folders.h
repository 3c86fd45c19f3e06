#pragma once
// Small helpers for folders that hold secrets and clinical data.

#include <sys/types.h>

#include <filesystem>

#include "core/result.h"

namespace tavrino {

// Creates `folder` and missing parents. Missing parents get 0777 (before the umask); the last
// component gets `mode` at creation. An existing folder is left as it is. Fails with the
// system's text.
Result<void> create_folder(const std::filesystem::path& folder, mode_t mode = 0777);

}  // namespace tavrino
