#pragma once
// Small helpers for folders that hold secrets and clinical data.

#include <sys/types.h>

#include <filesystem>

#include "core/result.h"

namespace tavrino {

// Creates `folder` and missing parents, each with `mode` (before the umask) at creation.
// Folders inside the data folder pass 0700; for them an existing `folder` is brought to 0700 as
// well (make_folder_private), since another program, a restore or an older version may have
// made it readable by others; such a folder that is a symbolic link is refused. Fails with the
// system's text or make_folder_private's.
Result<void> create_folder(const std::filesystem::path& folder, mode_t mode = 0777);

// Brings the folder `folder` to mode 0700 when it belongs to this user, through a descriptor
// opened without following links; refuses a symbolic link, and a folder of another user, with
// a sentence that names it.
Result<void> make_folder_private(const std::filesystem::path& folder);

// make_folder_private for `root` and every folder below it (links are not followed).
Result<void> make_folder_tree_private(const std::filesystem::path& root);

}  // namespace tavrino
