#pragma once
// Folders of the application data folder and the check of file names that come from the page.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

// The application data folder joined with `sub_folder`; nothing is created here.
// Failure: "Lokaler App-Datenordner konnte nicht bestimmt werden: " + cause.
Result<std::filesystem::path> app_directory(const AppHandle& app, std::string_view sub_folder);

// The last component of a page-supplied file name, or "Ungültiger lokaler Dateiname." for the
// empty text, an absolute path, a ".." part or nothing left after dropping "" and "." parts.
Result<std::string> safe_filename(std::string_view name);

}  // namespace tavrino
