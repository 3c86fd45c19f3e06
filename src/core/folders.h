#pragma once
// Small helpers for folders that hold secrets and clinical data.

#include <sys/types.h>

#include <filesystem>

#include "core/result.h"

namespace tavrino {

// Creates `folder` and missing parents, each with `mode` (before the umask) at creation.
// Folders inside the data folder pass 0700. An existing folder is left as it is. Fails with the
// system's text.
Result<void> create_folder(const std::filesystem::path& folder, mode_t mode = 0777);

}  // namespace tavrino
