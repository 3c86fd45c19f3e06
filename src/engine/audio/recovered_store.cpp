#include "engine/audio/recovered_store.h"

#include <filesystem>
#include <mutex>
#include <string>

#include "capturon/capturon_recovery.h"
#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "engine/audio/app_folders.h"
#include "engine/audio/audio_store.h"
#include "engine/audio/stored_names.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

// Two stores of one folder at once would each find it unstored.
std::mutex g_recovered_store;

CommandAnswer stored_answer(const StoredRecovery& stored) {
  nlohmann::ordered_json answer;
  answer["audioPath"] = stored.audio_path;
  answer["size"] = stored.size;
  answer["seconds"] = stored.seconds;
  return to_json_text(answer);
}

// The name a store cut short had chosen, when it is one of the store's own.
std::optional<StoredRecovery> unfinished_store(const fs::path& dir, const fs::path& folder) {
  auto marker = stored_marker(dir);
  if (!marker) return std::nullopt;
  const fs::path target(marker->audio_path);
  if (target.parent_path() != folder || target.extension() != ".vault") return std::nullopt;
  return marker;
}

}  // namespace

// The folder names the stored file before the file appears under that name: after an end of
// the program at any moment, the folder is either not stored (no name, or a name without its
// file: stored under that name now) or stored (answered again, never stored a second time).
CommandAnswer store_recovered_capturon(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  auto filename = args.string("filename");
  if (!filename) return filename.failure();
  auto name = safe_filename(*filename);
  if (!name) return name.failure();
  std::lock_guard once(g_recovered_store);
  auto dir = interrupted_folder(context.app, context.capturon, *id);
  if (!dir) return dir.failure();
  if (auto stored = stored_recovery(*dir)) return stored_answer(*stored);

  auto bytes = read_file_bytes(*dir / "session.m4a");
  if (!bytes) return fail(kNoFinishedRecordingText);
  if (bytes->empty() || bytes->size() > kMaxResultBytes) return fail(kResultSizeText);
  auto folder = app_directory(context.app, "audio");
  if (!folder) return folder.failure();
  if (auto made = create_folder(*folder, 0700); !made) {
    return fail("Lokaler Audioordner konnte nicht erstellt werden: " + made.error());
  }
  std::error_code ec;
  const fs::path absolute_folder = fs::absolute(*folder, ec);
  if (ec) return fail("Lokaler Audioordner konnte nicht erstellt werden: " + ec.message());
  auto now = clock_milliseconds();
  if (!now) return now.failure();
  const auto unfinished = unfinished_store(*dir, absolute_folder);
  StoredRecovery record;
  record.size = bytes->size();
  // A recovery notes the export's own length; a recording stopped as usual has only its sources.
  record.seconds = unfinished ? unfinished->seconds : recovered_seconds(*dir);
  if (record.seconds <= 0) record.seconds = recorded_seconds(*dir);
  record.stored_bytes = stored_audio_bytes(bytes->size());
  auto file = write_encrypted_temporary(context.vault, *folder, *bytes);
  if (!file) return file.failure();

  constexpr const char* kStoreFailed = "Audiodatei konnte nicht lokal gespeichert werden: ";
  fs::path target = unfinished ? fs::path(unfinished->audio_path)
                               : absolute_folder / stored_audio_name(*now, *name);
  // Bounded as store_audio's search for a free millisecond.
  for (std::int64_t ms = *now; ms < *now + 1'000'000; ++ms) {
    record.audio_path = target.string();
    if (auto noted = write_stored_marker(*dir, record); !noted) {
      return fail(kStoreFailed + noted.error());
    }
    auto placed = file->commit_if_free(target);
    if (!placed) return fail(kStoreFailed + placed.error());
    if (*placed) return stored_answer(record);
    // Another recording took the name meanwhile: the next millisecond, named first as well.
    target = absolute_folder / stored_audio_name(ms + 1, *name);
  }
  return fail(std::string(kStoreFailed) + "File exists");
}

}  // namespace tavrino::commands
