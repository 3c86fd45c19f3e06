/*
 * Builds paths inside the application data folder, reduces page-supplied names to their last
 * component, and at start-up clears the temporaries that interrupted writes left behind.
 */
#include "engine/audio/app_folders.h"

#include <vector>

#include "core/atomic_file.h"

namespace tavrino {

Result<std::filesystem::path> app_directory(const AppHandle& app, std::string_view sub_folder) {
  auto root = app.app_data_folder();
  if (!root) return fail("Lokaler App-Datenordner konnte nicht bestimmt werden: " + root.error());
  return *root / std::string(sub_folder);
}

Result<std::string> safe_filename(std::string_view name) {
  constexpr const char* kRefused = "Ungültiger lokaler Dateiname.";
  // No file name can hold a NUL: the system call would silently cut the name short there.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
    return fail(kRefused);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= lets a trailing slash yield a final empty part; start = size + 1 then ends the loop.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    // A ".." part is refused anywhere, never resolved: "a/../b" fails, while "a/./b/" gives "b".
    if (part == "..") return fail(kRefused);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  if (parts.empty()) return fail(kRefused);
  return std::string(parts.back());
}

std::filesystem::path stored_audio_temporary(const std::filesystem::path& audio_folder) {
  return audio_folder / "store-audio";
}

void remove_interrupted_writes(const AppHandle& app) {
  auto root = app.app_data_folder();
  if (!root) return;
  // The two names whose temporaries are cleared: the vault file and store_audio's temporary name
  // in "audio".
  remove_stale_temporaries(*root / "vault.json");
  remove_stale_temporaries(stored_audio_temporary(*root / "audio"));
}

}  // namespace tavrino
