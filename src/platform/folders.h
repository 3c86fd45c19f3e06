#pragma once
// Where the program keeps and finds its files on Linux (XDG base directories).

#include <filesystem>

#include "core/result.h"
#include "core/unique_fd.h"

namespace tavrino::platform {

// Fixed once: the data folder's name must never change under existing users.
inline constexpr const char* kAppIdentifier = "de.tavrino.lokal";

// $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>), created 0700 when missing
// and brought to 0700 when it exists (make_folder_private).
Result<std::filesystem::path> app_data_folder();
// The same path, without creating or touching anything.
Result<std::filesystem::path> app_data_folder_path();
// The XDG user folder DOWNLOAD, else ~/Downloads.
Result<std::filesystem::path> downloads_folder();
// $TAVRINO_RESOURCE_DIR, else <prefix>/share/tavrino when installed, else the program's folder.
std::filesystem::path resource_folder();

// The lock file that marks a data folder as in use by one running copy.
inline constexpr const char* kDataFolderLockName = "tavrino.lock";

// Takes the exclusive lock of `data_folder` for this process and answers the open lock file;
// the lock lasts while the descriptor stays open, and the system drops it when the process
// ends, however it ends. Must be held before the start-up clean-up touches anything: a copy
// that cleaned up beside a running one would delete that copy's recording and decrypted
// files. Waits a few seconds for a copy that is just ending, then fails with a sentence for
// the user.
Result<UniqueFd> lock_data_folder(const std::filesystem::path& data_folder);

// At start, once the lock is held: the data folder and every folder in it brought to 0700, or
// the first that belongs to another user named in the failure.
Result<void> make_data_folder_private(const std::filesystem::path& data_folder);

// The same for the web view's cache folder, which is created 0700 when missing.
Result<void> make_cache_folder_private(const std::filesystem::path& cache_folder);

}  // namespace tavrino::platform
