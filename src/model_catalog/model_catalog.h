#pragma once
// The models this program can run: fixed at build time, never read from a file or the network.
//
// Downloaded models live in the application data folder under "models/<id>/", each file at its
// repository-relative path. A model counts as installed exactly while every one of its files
// exists there; a download in progress keeps its bytes in a ".part" file beside the final name,
// which never counts.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

struct CatalogEntry {
  std::string_view id;    // lower-case letters, digits and hyphens; also the folder name
  std::string_view repo;  // model hub repository: "owner/name"
  std::string_view file;  // primary file, relative to the repository root
  // Further files; the first one, when present, is the multimodal projector.
  std::span<const std::string_view> extra_files;
};

class ModelCatalog {
 public:
  // Every row, in catalog order.
  static std::span<const CatalogEntry> entries();
  // Exact, case-sensitive comparison of the whole id; nullptr when no row carries it.
  static const CatalogEntry* find(std::string_view id);
};

namespace model_catalog {

// The speech-recognition model and the documentation model.
inline constexpr std::string_view kSpeechModelId = "parakeet-tdt-0-6b-v3";
inline constexpr std::string_view kDocumentationModelId = "lfm2-5-24b-a2b-ud-iq3-xxs";

// All files of the entry (primary first, then the extra files) when `file` is none or names one
// of them; nothing otherwise. Asking for one file of a model always fetches the whole model.
std::optional<std::vector<std::string>> requested_files(const CatalogEntry& entry,
                                                        const std::optional<std::string>& file);

// True when the primary file and every extra file exist in `model_folder` as regular files
// (links followed). Sizes and contents are not looked at.
bool installation_complete(const CatalogEntry& entry, const std::filesystem::path& model_folder);

// The projector file belonging to a model file: the model file's folder joined with the first
// extra file of the catalog row whose primary file has the same name. Nothing when no row
// matches or the row has no extra files; the file's existence is not checked.
std::optional<std::filesystem::path> projector_path(const std::filesystem::path& model_file);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view text);

// "models" in the application data folder (nothing created).
// Failure: "Lokaler App-Datenordner konnte nicht bestimmt werden: " + cause.
Result<std::filesystem::path> models_folder(const AppHandle& app);
// "models/<id>" in the application data folder (nothing created, id not checked).
Result<std::filesystem::path> model_folder(const AppHandle& app, std::string_view id);
// Where the entry's primary file lives once installed.
Result<std::filesystem::path> model_file_path(const AppHandle& app, const CatalogEntry& entry);

}  // namespace model_catalog
}  // namespace tavrino
