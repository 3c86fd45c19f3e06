#pragma once
// The model hub's listing of a repository and how one listed file becomes a planned download.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavrino {

struct HuggingFaceLfs {
  std::optional<std::string> oid;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size;
};

struct HuggingFaceFile {
  std::string rfilename;
  std::optional<std::uint64_t> size;
  std::optional<HuggingFaceLfs> lfs;
};

struct HuggingFaceModel {
  std::vector<HuggingFaceFile> siblings;
};

struct PlannedFile {
  std::string name;
  std::optional<std::string> sha256;  // 64 lower-case hexadecimal characters
  std::optional<std::uint64_t> size;
};

// Reads the listing. Unknown keys are ignored, null counts as absent, a key given twice in one
// object is an error. Fails with a cause text (the caller adds its lead-in).
Result<HuggingFaceModel> parse_hugging_face_model(std::string_view json_text);

// Size from the LFS record, else the file's own; digest only from the LFS record: its sha256
// when present (a malformed one gives none, oid is then not tried), else its oid. A digest is
// accepted as 64 hexadecimal characters, optionally after "sha256:".
PlannedFile hugging_face_file_metadata(const HuggingFaceFile& file);

// The path itself when it is relative and has no ".." component; else
// "Ungültiger Dateipfad im Modell-Repository.".
Result<std::string> safe_relative_path(std::string_view path);

// Where a file's bytes live while it downloads: its extension followed by ".part", or
// "download.part" for a name without a (UTF-8) extension.
std::filesystem::path partial_file_path(const std::filesystem::path& final_path);

// "<hub>/<repo>/resolve/main/<name>?download=true" with every blank of the name as "%20".
std::string hub_file_url(std::string_view hub, std::string_view repo, std::string_view name);
// "<hub>/api/models/<repo>?blobs=true".
std::string hub_model_url(std::string_view hub, std::string_view repo);

}  // namespace tavrino
