#include "core/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace tavrino {

Result<void> create_folder(const std::filesystem::path& folder, mode_t mode) {
  // Missing parents get the same mode: a folder made inside the data folder on the way to a
  // deeper one (the models folder, say) must not be readable by others either.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = folder; !p.empty() && !std::filesystem::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  }
  if (!std::filesystem::is_directory(folder, ec)) return fail(std::strerror(ENOTDIR));
  if ((mode & 077) == 0) return make_folder_private(folder);
  return {};
}

Result<void> make_folder_private(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return fail(std::strerror(ENOTDIR));
  if (info.st_uid != ::geteuid()) {
    return fail("Der Ordner " + folder.string() +
                " gehört einem anderen Benutzer; Tavrino Lokal legt darin nichts ab.");
  }
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return fail(std::strerror(errno));
  return {};
}

Result<void> make_folder_tree_private(const std::filesystem::path& root) {
  if (auto made = make_folder_private(root); !made) return made;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, ec), end;
  if (ec) return fail(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(ec.message());
    if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
    if (auto made = make_folder_private(it->path()); !made) return made;
  }
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace tavrino
