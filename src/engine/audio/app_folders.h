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

// The name store_audio's temporary files are made beside (TempFile::create_beside) before a
// recording gets its clock name.
std::filesystem::path stored_audio_temporary(const std::filesystem::path& audio_folder);

// Start-up: removes the temporary files that a setup or a store cut short by a crash left in
// the data folder and in "audio". They never became a vault or a recording.
void remove_interrupted_writes(const AppHandle& app);

}  // namespace tavrino
