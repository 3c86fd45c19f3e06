#include "core/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/unique_fd.h"

namespace tavrino {

namespace {

std::string link_refusal(const std::filesystem::path& folder) {
  return "Der Ordner " + folder.string() +
         " ist ein symbolischer Link; Tavrino Lokal legt darin nichts ab.";
}

}  // namespace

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
  // A private folder is checked through its own descriptor, a link never followed; any other
  // (the Downloads folder) may well be a link to where its owner keeps such files.
  if ((mode & 077) == 0) return make_folder_private(folder);
  if (!std::filesystem::is_directory(folder, ec)) return fail(std::strerror(ENOTDIR));
  return {};
}

Result<void> make_folder_private(const std::filesystem::path& folder) {
  // Opened without following a link and then only changed through the descriptor: a name
  // checked first and changed afterwards could be swapped for a link in between.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return fail(link_refusal(folder));
    return fail(std::strerror(err));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return fail(std::strerror(ENOTDIR));
  if (info.st_uid != ::geteuid()) {
    return fail("Der Ordner " + folder.string() +
                " gehört einem anderen Benutzer; Tavrino Lokal legt darin nichts ab.");
  }
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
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
