/*
 * Finds where the program keeps its files on Linux and takes the single-instance lock of the data
 * folder. Paths follow the XDG variables, each honoured only when it holds an absolute path, with
 * defaults under HOME. app_data_folder_path only computes the path, while app_data_folder also
 * creates the folder with mode 0700. lock_data_folder is to be taken on that folder before
 * anything in it is touched.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/folders.h"

namespace tavrino::platform {
namespace fs = std::filesystem;

namespace {

Result<fs::path> home_folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset, so no path is ever built relative to the current folder.
  if (home == nullptr || *home == '\0') return fail("HOME ist nicht gesetzt");
  return fs::path(home);
}

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// Reads XDG_DOWNLOAD_DIR from user-dirs.dirs: a line XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<fs::path> xdg_user_download_dir(const fs::path& home) {
  fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    // The value runs to the line's last quote. A line with an empty value, or no quote after the
    // key's own, leaves end at or before key.size() and yields nothing.
    std::size_t end = line.rfind('"');
    if (end <= key.size()) return std::nullopt;
    std::string value = line.substr(key.size(), end - key.size());
    // "$HOME/Downloads" drops six characters and gives home/"Downloads". A bare "$HOME" drops five
    // and gives the home folder itself.
    if (value.rfind("$HOME", 0) == 0)
      return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
    if (!value.empty() && value[0] == '/') return fs::path(value);
    // Only the first XDG_DOWNLOAD_DIR line counts. A relative value ends the search with nothing,
    // and downloads_folder then uses ~/Downloads.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<fs::path> app_data_folder_path() {
  // An absolute XDG_DATA_HOME is taken without HOME being read, so this succeeds even when HOME is
  // unset.
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg / kAppIdentifier;
  auto home = home_folder();
  if (!home) return home.failure();
  return *home / ".local" / "share" / kAppIdentifier;
}

Result<fs::path> app_data_folder() {
  auto folder = app_data_folder_path();
  if (!folder) return folder;
  if (auto made = create_folder(*folder, 0700); !made) return made.failure();
  return folder;
}

Result<void> make_data_folder_private(const fs::path& data_folder) {
  return make_folder_tree_private(data_folder);
}

Result<void> make_cache_folder_private(const fs::path& cache_folder) {
  if (auto made = create_folder(cache_folder, 0700); !made) return made;
  return make_folder_tree_private(cache_folder);
}

Result<fs::path> downloads_folder() {
  auto home = home_folder();
  if (!home) return home.failure();
  if (auto xdg = xdg_user_download_dir(*home)) return *xdg;
  return *home / "Downloads";
}

fs::path resource_folder() {
  if (auto overridden = absolute_env("TAVRINO_RESOURCE_DIR")) return *overridden;
  std::error_code ec;
  // For a program at /usr/bin/tavrino the folder is /usr/bin, and the resources are looked for in
  // /usr/share/tavrino. If the link cannot be read, the current folder is used instead.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  fs::path folder = ec ? fs::current_path(ec) : program.parent_path();
  fs::path installed = folder.parent_path() / "share" / "tavrino";
  if (fs::is_directory(installed, ec)) return installed;
  return folder;
}

Result<UniqueFd> lock_data_folder(const fs::path& data_folder) {
  using namespace std::chrono_literals;
  // A copy whose window was just closed may still be ending; 3 s is far more than that takes.
  constexpr auto kEndingCopyWait = 3s;
  constexpr auto kRetryStep = 50ms;
  const fs::path path = data_folder / kDataFolderLockName;
  // O_NOFOLLOW refuses a lock file that is a symbolic link. O_CLOEXEC keeps the descriptor, and
  // with it the lock, out of programs this process starts. Mode 0600 applies only when the file is
  // created.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    return fail("Der Datenordner " + data_folder.string() +
                " kann nicht gesperrt werden: " + std::strerror(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + kEndingCopyWait;
  for (;;) {
    // The lock is tried without blocking so the wait stays bounded. A held lock gives EWOULDBLOCK
    // and another try 50 ms later, about 60 tries before the 3 s deadline. An interrupted call is
    // retried at once.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      return fail("Der Datenordner " + data_folder.string() +
                  " kann nicht gesperrt werden: " + std::strerror(error));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail("Tavrino Lokal läuft bereits mit dem Datenordner " + data_folder.string() +
                  ". Dieser Start wird beendet, ohne etwas zu verändern.");
    }
    std::this_thread::sleep_for(kRetryStep);
  }
}

}  // namespace tavrino::platform
