/*
 * Turns the hub's JSON listing of a repository into HuggingFaceModel records, and derives from one
 * listed file its planned name, size and digest, its local partial path and its download URL.
 * parse_hugging_face_model runs parse_strict and then read_file on each sibling. The typed readers
 * throw runtime_error on a wrong type, and the single try block there turns every throw, including
 * the parser's own, into a failed Result. safe_relative_path, partial_file_path and the two URL
 * builders are plain string functions with no shared state.
 */
#include "lib/model_download/hub_metadata.h"

#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/command_args.h"
#include "model_catalog/model_catalog.h"

namespace tavrino {
namespace {

using nlohmann::json;

// Refuses nesting past the shared limit and a key repeated within one object while parsing,
// so neither a deep value nor an ambiguous listing gets through.
json parse_strict(std::string_view text) {
  // The reader would stop at a NUL byte and take what came before it for the whole listing.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    throw std::runtime_error("unexpected NUL byte at offset " + std::to_string(nul));
  // Holds one set of seen keys for each object currently open, innermost last. A set is dropped
  // when its object closes, so the same key may appear again in a sibling or nested object.
  std::vector<std::set<std::string>> open_objects;
  json::parser_callback_t check = [&open_objects](int depth, json::parse_event_t event,
                                                  json& parsed) {
    // Uses depth as the parser counts it. A throw here leaves json::parse and becomes a failed
    // Result in parse_hugging_face_model's catch.
    if (depth > kMaxJsonDepth) throw std::runtime_error("JSON-Verschachtelung zu tief");
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        // For a key event the parser hands over the key itself as a JSON string. insert reports
        // false when the key is already in the innermost set, so {"a":1,"a":2} fails at the second
        // "a".
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.empty() && !open_objects.back().insert(key).second) {
          throw std::runtime_error("duplicate field `" + key + "`");
        }
        break;
      }
      default:
        break;
    }
    // Returning true keeps every value; the callback only checks and never filters.
    return true;
  };
  return json::parse(text.begin(), text.end(), check);
}

// Treats an explicit null like a missing key, so {"size":null} and {} both read as absent. The
// returned pointer points into object and is valid only while object lives.
const json* field(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::optional<std::uint64_t> optional_u64(const json& object, const char* key) {
  const json* value = field(object, key);
  if (!value) return std::nullopt;
  // Only non-negative integers pass; a negative number, a fraction or a string such as "12"
  // throws.
  if (!value->is_number_unsigned()) {
    throw std::runtime_error(std::string("invalid type for `") + key +
                             "`: " + describe_json_value(*value) + ", expected u64");
  }
  return value->get<std::uint64_t>();
}

std::optional<std::string> optional_string(const json& object, const char* key) {
  const json* value = field(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    throw std::runtime_error(std::string("invalid type for `") + key +
                             "`: " + describe_json_value(*value) + ", expected a string");
  }
  return value->get<std::string>();
}

void require_object(const json& value, const char* what) {
  if (!value.is_object()) {
    throw std::runtime_error(std::string("invalid type: ") + describe_json_value(value) +
                             ", expected " + what);
  }
}

HuggingFaceFile read_file(const json& value) {
  require_object(value, "struct HuggingFaceFile");
  HuggingFaceFile file;
  auto name = optional_string(value, "rfilename");
  // rfilename is the one required field of a file, and a null counts as missing through field.
  if (!name) throw std::runtime_error("missing field `rfilename`");
  file.rfilename = std::move(*name);
  file.size = optional_u64(value, "size");
  // An lfs value that is present and not null must be an object; each of its three fields is
  // optional.
  if (const json* lfs = field(value, "lfs")) {
    require_object(*lfs, "struct HuggingFaceLfs");
    file.lfs = HuggingFaceLfs{optional_string(*lfs, "oid"), optional_string(*lfs, "sha256"),
                              optional_u64(*lfs, "size")};
  }
  return file;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<std::string> normalized_sha256(std::string_view candidate) {
  constexpr std::string_view kPrefix = "sha256:";
  // The prefix is stripped only when exactly 64 characters follow it ("sha256:" plus 64 hex digits
  // is 71 characters). With any other length the prefix stays and the size check below fails.
  if (candidate.size() == kPrefix.size() + 64 && candidate.starts_with(kPrefix)) {
    candidate.remove_prefix(kPrefix.size());
  }
  if (candidate.size() != 64) return std::nullopt;
  std::string digest;
  for (char c : candidate) {
    if (!is_hex(c)) return std::nullopt;
    // Upper-case hex letters are lowered, so "ABC…" and "abc…" give the same digest.
    digest.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return digest;
}

}  // namespace

Result<HuggingFaceModel> parse_hugging_face_model(std::string_view json_text) {
  try {
    json root = parse_strict(json_text);
    require_object(root, "struct HuggingFaceModel");
    const json* siblings = field(root, "siblings");
    // siblings must be present and must be an array; an empty array gives a model with no files.
    if (!siblings) return fail("missing field `siblings`");
    if (!siblings->is_array()) {
      return fail("invalid type for `siblings`: " + describe_json_value(*siblings) +
                  ", expected a sequence");
    }
    HuggingFaceModel model;
    model.siblings.reserve(siblings->size());
    // read_file throws on the first bad entry, so one malformed file fails the whole listing.
    for (const auto& sibling : *siblings) model.siblings.push_back(read_file(sibling));
    return model;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

PlannedFile hugging_face_file_metadata(const HuggingFaceFile& file) {
  // Starts from the file's own size and no digest; without an LFS record that is the result.
  PlannedFile planned{file.rfilename, std::nullopt, file.size};
  if (!file.lfs) return planned;
  if (file.lfs->size) planned.size = file.lfs->size;
  const auto& candidate = file.lfs->sha256 ? file.lfs->sha256 : file.lfs->oid;
  if (candidate) planned.sha256 = normalized_sha256(*candidate);
  return planned;
}

Result<std::string> safe_relative_path(std::string_view path) {
  constexpr const char* kRefused = "Ungültiger Dateipfad im Modell-Repository.";
  // A NUL byte would silently cut the path short at the system call.
  if (!path.empty() && path.front() == '/') return fail(kRefused);
  if (path.find('\0') != std::string_view::npos) return fail(kRefused);
  std::size_t start = 0;
  // The <= also covers the segment after the last slash, so "a/.." is refused just like "../a". An
  // empty path yields one empty segment and is returned unchanged; "." segments and the empty
  // segment in "a//b" pass.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return fail(kRefused);
    start = slash + 1;
  }
  return std::string(path);
}

std::filesystem::path partial_file_path(const std::filesystem::path& final_path) {
  std::string name = final_path.filename().string();
  std::size_t dot = name.rfind('.');
  std::string stem = name, extension = "download";
  // A leading dot starts a hidden name, not an extension.
  if (dot != std::string::npos && dot != 0 && name != "..") {
    std::string found = name.substr(dot + 1);
    stem = name.substr(0, dot);
    // An extension that is not valid UTF-8 is replaced by "download", while the stem still drops
    // it.
    if (model_catalog::valid_utf8(found)) extension = found;
  }
  return final_path.parent_path() / (stem + "." + extension + ".part");
}

std::string hub_file_url(std::string_view hub, std::string_view repo, std::string_view name) {
  std::string url = std::string(hub) + "/" + std::string(repo) + "/resolve/main/";
  // Only blanks are escaped. Every other byte is copied unchanged, so a '/' in name keeps its path
  // meaning in the URL.
  for (char c : name) {
    if (c == ' ') {
      url += "%20";
    } else {
      url.push_back(c);
    }
  }
  return url + "?download=true";
}

std::string hub_model_url(std::string_view hub, std::string_view repo) {
  return std::string(hub) + "/api/models/" + std::string(repo) + "?blobs=true";
}

}  // namespace tavrino
