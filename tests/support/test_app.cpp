/*
 * TempFolder makes a unique folder with mkdtemp and removes the whole tree when destroyed. TestApp
 * places the data, Downloads and resource folders under it and can be made to fail data-folder
 * lookups. It records emitted events under a mutex. host_options points a child's environment at a
 * given home.
 */
#include "support/test_app.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/folders.h"

namespace tavrino::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "tavrino-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; without a folder, the tests cannot run.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so the tree can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

TestApp::TestApp() = default;

Result<fs::path> TestApp::app_data_folder() const {
  // An injected failure wins. Otherwise the folder is created with mode 0700 on each call.
  if (!data_failure_.empty()) return fail(data_failure_);
  if (auto made = create_folder(data(), 0700); !made) return made.failure();
  return data();
}

Result<fs::path> TestApp::downloads_folder() const { return root_.path() / "Downloads"; }

fs::path TestApp::resource_folder() const { return root_.path() / "resources"; }

void TestApp::emit(std::string_view event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
}

std::vector<std::pair<std::string, nlohmann::json>> TestApp::events() const {
  // Returns a copy taken under the lock.
  std::lock_guard lock(mutex_);
  return events_;
}

ChildOptions host_options(const std::filesystem::path& program, const std::filesystem::path& home) {
  ChildOptions options;
  options.argv = {program.string()};
  options.in = Stdio::kPipe;
  options.out = Stdio::kPipe;
  options.environment = {{"HOME", home.string()},
                         {"XDG_DATA_HOME", (home / "data").string()},
                         {"TAVRINO_RESOURCE_DIR", (home / "resources").string()}};
  return options;
}

}  // namespace tavrino::testing
