#include "core/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavrino {

Result<void> create_folder(const std::filesystem::path& folder, mode_t mode) {
  std::error_code ec;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  if (!std::filesystem::is_directory(folder, ec)) return fail(std::strerror(ENOTDIR));
  return {};
}

}  // namespace tavrino
