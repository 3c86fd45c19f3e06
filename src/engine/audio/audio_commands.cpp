#include "engine/audio/audio_commands.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/folders.h"
#include "core/json_text.h"
#include "engine/audio/app_folders.h"
#include "engine/audio/stored_names.h"
#include "vault/encrypted_blob.h"
#include "vault/vault_state.h"

namespace tavrino::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxAudioBytes = 1'073'741'824;  // 1 GiB

Result<fs::path> write_stored_recording(const fs::path& folder, const std::string& name,
                                        std::int64_t now, const BlobFrame& frame,
                                        std::span<const std::uint8_t> ciphertext) {
  // Written whole under a temporary name and flushed before it gets its clock name, so a crash
  // leaves either a recording that decrypts or none (start-up removes the temporary). The name
  // is linked, never replacing: two stores of one name in one millisecond take two
  // milliseconds instead of one overwriting the other's recording.
  auto file = TempFile::create_beside(stored_audio_temporary(folder), 0600);
  if (!file) return fail(file.error());
  Result<void> written = file->write_all(frame.nonce);
  if (written) written = file->write_all(ciphertext);
  if (written) written = file->write_all(frame.tag);
  if (!written) return written.failure();
  auto stamp = file->commit_first_free(
      [&](std::int64_t ms) { return folder / (std::to_string(ms) + "-" + name + ".vault"); }, now);
  if (!stamp) return stamp.failure();
  return folder / (std::to_string(*stamp) + "-" + name + ".vault");
}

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
  auto now = clock_milliseconds();
  if (!now) return now.failure();
  Result<BlobFrame> frame = [&]() -> Result<BlobFrame> {
    auto key = data_key(context.vault);
    if (!key) return key.failure();
    // In place: a recording of up to 1 GiB is not held a second time.
    return encrypt_in_place(key->span(), *bytes);
  }();
  if (!frame) return frame.failure();
  auto stored = write_stored_recording(*folder, *name, *now, *frame, *bytes);
  if (!stored) return fail("Audiodatei konnte nicht lokal gespeichert werden: " + stored.error());
  std::error_code ec;
  fs::path absolute = fs::absolute(*stored, ec);
  return json_string_text((ec ? *stored : absolute).string());
}

CommandAnswer migrate_audio_files(CommandContext&, const CommandArgs&) { return std::string("{}"); }

}  // namespace tavrino::commands
