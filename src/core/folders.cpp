#include "core/folders.h"

#include <sys/stat.h>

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
  return {};
}

}  // namespace tavrino
