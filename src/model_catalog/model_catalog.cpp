/*
 * Both catalog rows are compiled in, and the free functions resolve requests, installation status
 * and paths against them. Folder paths are built from the data folder's "models" directory, the
 * row id and the row's file names. Only the file-existence checks touch the disk.
 */
#include "model_catalog/model_catalog.h"

#include <array>
#include <system_error>

#include "engine/audio/app_folders.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;

// Both rows have empty extra_files, so requested_files returns only the primary file and
// projector_path finds no projector for either.
constexpr std::array<CatalogEntry, 2> kRows = {{
    {model_catalog::kSpeechModelId,
     "handy-computer/parakeet-tdt-0.6b-v3-gguf",
     "parakeet-tdt-0.6b-v3-Q4_K_M.gguf",
     {}},
    {model_catalog::kDocumentationModelId,
     "unsloth/LFM2.5-24B-A2B-GGUF",
     "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf",
     {}},
}};

// fs::status follows links. With the error_code overload, a missing or unreadable path yields a
// non-regular status instead of throwing, so it counts as absent.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

}  // namespace

std::span<const CatalogEntry> ModelCatalog::entries() { return kRows; }

const CatalogEntry* ModelCatalog::find(std::string_view id) {
  for (const auto& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

namespace model_catalog {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets how many continuation bytes follow and its payload bits: 110xxxxx takes
    // one, 1110xxxx two, 11110xxx three. A stray continuation byte or 0xF8 and above is rejected.
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, point = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, point = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, point = c & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must lie inside the text. A lone C3 at i=0 has extra=1, and 1 >= size
    // 1 rejects it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // For C3 A9, (0x03 << 6) | 0x29 = 0xE9, which clears the two-byte minimum of 0x80 below.
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && point < 0x80) || (extra == 2 && point < 0x800) ||
        (extra == 3 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::optional<std::vector<std::string>> requested_files(const CatalogEntry& entry,
                                                        const std::optional<std::string>& file) {
  // With no file named the request is accepted; otherwise the name must equal the primary file or
  // an extra file. Either way the full list is returned.
  bool known = !file || *file == entry.file;
  for (auto extra : entry.extra_files) known = known || *file == extra;
  if (!known) return std::nullopt;
  std::vector<std::string> files{std::string(entry.file)};
  for (auto extra : entry.extra_files) files.emplace_back(extra);
  return files;
}

bool installation_complete(const CatalogEntry& entry, const fs::path& model_folder) {
  if (!is_regular_file_followed(model_folder / std::string(entry.file))) return false;
  for (auto extra : entry.extra_files) {
    if (!is_regular_file_followed(model_folder / std::string(extra))) return false;
  }
  return true;
}

std::optional<fs::path> projector_path(const fs::path& model_file) {
  std::string name = model_file.filename().string();
  // An empty name, or one that is not well-formed UTF-8, yields nothing without the rows being
  // compared.
  if (name.empty() || !valid_utf8(name)) return std::nullopt;
  for (const auto& row : kRows) {
    if (row.file != name) continue;
    if (row.extra_files.empty()) return std::nullopt;
    // The projector sits in the model file's own folder, named by the row's first extra file.
    return model_file.parent_path() / std::string(row.extra_files.front());
  }
  return std::nullopt;
}

Result<fs::path> models_folder(const AppHandle& app) { return app_directory(app, "models"); }

Result<fs::path> model_folder(const AppHandle& app, std::string_view id) {
  auto models = models_folder(app);
  // A failure to resolve the data folder is passed on as this result.
  if (!models) return models.failure();
  return *models / std::string(id);
}

Result<fs::path> model_file_path(const AppHandle& app, const CatalogEntry& entry) {
  auto folder = model_folder(app, entry.id);
  if (!folder) return folder.failure();
  return *folder / std::string(entry.file);
}

}  // namespace model_catalog
}  // namespace tavrino
