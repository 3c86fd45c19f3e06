/*
 * Stores a client's audio file encrypted in the app's "audio" folder and answers the stored file's
 * path as a JSON string. The bytes are size-checked, the name passed through safe_filename and the
 * folder created with mode 0700. The blob is then written to a temporary file and committed under
 * the first free clock-stamped name. migrate_audio_files answers an empty JSON object and touches
 * nothing.
 */
#include "engine/audio/audio_commands.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "engine/audio/app_folders.h"
#include "engine/audio/audio_store.h"
#include "engine/audio/stored_names.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

// Both ends are inclusive: exactly 1,073,741,824 bytes passes, one byte more fails, and so does an
// empty file.
constexpr std::size_t kMaxAudioBytes = 1'073'741'824;  // 1 GiB

}  // namespace

CommandAnswer store_audio(CommandContext& context, const CommandArgs& args) {
  auto bytes = args.take_bytes("bytes");
  if (!bytes) return bytes.failure();
  if (bytes->empty() || bytes->size() > kMaxAudioBytes) {
    return fail("Die Audiodatei muss zwischen 1 Byte und 1 GB groß sein.");
  }
  auto filename = args.string("filename");
  if (!filename) return filename.failure();
  auto name = safe_filename(*filename);
  if (!name) return name.failure();
  auto folder = app_directory(context.app, "audio");
  if (!folder) return folder.failure();
  if (auto made = create_folder(*folder, 0700); !made) {
    return fail("Lokaler Audioordner konnte nicht erstellt werden: " + made.error());
  }
  // The clock is read before encrypting, so an unreadable clock stops the command before any file
  // exists.
  auto now = clock_milliseconds();
  if (!now) return now.failure();
  auto file = write_encrypted_temporary(context.vault, *folder, *bytes);
  if (!file) return file.failure();
  // Linked, never replacing: two stores of one name in one millisecond take two milliseconds
  // instead of one overwriting the other's recording.
  auto stamp = file->commit_first_free(
      [&](std::int64_t ms) { return *folder / stored_audio_name(ms, *name); }, *now);
  if (!stamp) return fail("Audiodatei konnte nicht lokal gespeichert werden: " + stamp.error());
  const fs::path stored = *folder / stored_audio_name(*stamp, *name);
  std::error_code ec;
  fs::path absolute = fs::absolute(stored, ec);
  // If no absolute path can be formed, the folder-relative path is answered rather than failing a
  // store that already succeeded.
  return json_string_text((ec ? stored : absolute).string());
}

CommandAnswer migrate_audio_files(CommandContext&, const CommandArgs&) { return std::string("{}"); }

}  // namespace tavrino::commands
