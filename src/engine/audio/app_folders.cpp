#include "engine/audio/app_folders.h"

#include <vector>

namespace tavrino {

Result<std::filesystem::path> app_directory(const AppHandle& app, std::string_view sub_folder) {
  auto root = app.app_data_folder();
  if (!root) return fail("Lokaler App-Datenordner konnte nicht bestimmt werden: " + root.error());
  return *root / std::string(sub_folder);
}

Result<std::string> safe_filename(std::string_view name) {
  constexpr const char* kRefused = "Ungültiger lokaler Dateiname.";
  if (name.empty() || name.front() == '/') return fail(kRefused);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    if (part == "..") return fail(kRefused);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  if (parts.empty()) return fail(kRefused);
  return std::string(parts.back());
}

}  // namespace tavrino
