#include "engine/audio/audio_runtime_cleanup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "capturon/capturon_recovery.h"
#include "engine/audio/app_folders.h"

namespace tavrino {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSegmentFolderEnding = "-asr-segments";

// What the program itself puts into "audio-runtime": at least ten ASCII digits (a clock
// value), then a hyphen.
bool follows_runtime_name_rule(std::string_view name) {
  std::size_t hyphen = name.find('-');
  if (hyphen == std::string_view::npos || hyphen < 10) return false;
  for (std::size_t i = 0; i < hyphen; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Converted recordings: milliseconds + ".wav".
bool follows_normalized_name_rule(std::string_view name) {
  constexpr std::string_view kEnding = ".wav";
  return name.size() > kEnding.size() && name.ends_with(kEnding) &&
         all_digits(name.substr(0, name.size() - kEnding.size()));
}

enum class Decision { kKeep, kRemoveEntry, kRemoveTree };

// Walks one folder without following links anywhere: a link is removed as a link, never its
// target, and a linked folder is never entered.
Result<void> clean_folder(
    const fs::path& folder,
    const std::function<Decision(const fs::path&, std::string_view, fs::file_type)>& decide) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return fail(ec.message());
    switch (decide(path, name, status.type())) {
      case Decision::kKeep:
        break;
      case Decision::kRemoveEntry:
        fs::remove(path, ec);
        if (ec) return fail(ec.message());
        break;
      case Decision::kRemoveTree:
        fs::remove_all(path, ec);
        if (ec) return fail(ec.message());
        break;
    }
  }
  if (ec) return fail(ec.message());
  return {};
}

Decision runtime_decision(const fs::path&, std::string_view name, fs::file_type type) {
  if (!follows_runtime_name_rule(name)) return Decision::kKeep;
  if (type == fs::file_type::directory) {
    return name.size() >= kSegmentFolderEnding.size() && name.ends_with(kSegmentFolderEnding)
               ? Decision::kRemoveTree
               : Decision::kKeep;
  }
  if (type == fs::file_type::regular || type == fs::file_type::symlink)
    return Decision::kRemoveEntry;
  return Decision::kKeep;
}

Decision normalized_decision(const fs::path&, std::string_view name, fs::file_type type) {
  if (!follows_normalized_name_rule(name)) return Decision::kKeep;
  return type == fs::file_type::regular || type == fs::file_type::symlink ? Decision::kRemoveEntry
                                                                          : Decision::kKeep;
}

// Capture working folders are named by the recording id, nanoseconds since 1970. No capture
// can run before the program has started, so each one is left over from a run that ended: one
// holding recorded sound is a session cut off before it was stored, kept for its recovery after
// the next unlock; the others (a start that failed, a recording released) hold nothing of worth.
Decision capture_decision(const fs::path& path, std::string_view name, fs::file_type type) {
  if (!is_recording_id(name)) return Decision::kKeep;
  if (type == fs::file_type::directory) {
    return holds_recorded_sound(path) ? Decision::kKeep : Decision::kRemoveTree;
  }
  return type == fs::file_type::symlink ? Decision::kRemoveEntry : Decision::kKeep;
}

// The folders that other parts of the program fill with decrypted session audio. Missing or
// linked folders are passed over: only folders of our own are cleaned.
Result<void> clean_optional_folder(const AppHandle& app, std::string_view sub_folder,
                                   Decision (*decide)(const fs::path&, std::string_view,
                                                      fs::file_type)) {
  auto folder = app_directory(app, sub_folder);
  if (!folder) return folder.failure();
  struct stat st {};
  if (::lstat(folder->c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return {};
  return clean_folder(*folder, decide);
}

}  // namespace

Result<void> cleanup_audio_runtime(AppHandle& app) {
  auto runtime = app_directory(app, "audio-runtime");
  if (!runtime) return runtime.failure();
  struct stat st {};
  if (::stat(runtime->c_str(), &st) == 0) {
    if (::lstat(runtime->c_str(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return fail("Temporärer Audioordner ist ein Symlink.");
    if (auto cleaned = clean_folder(*runtime, runtime_decision); !cleaned) return cleaned;
  }
  if (auto cleaned = clean_optional_folder(app, "audio-normalized", normalized_decision); !cleaned)
    return cleaned;
  return clean_optional_folder(app, "capturon-runtime", capture_decision);
}

}  // namespace tavrino
