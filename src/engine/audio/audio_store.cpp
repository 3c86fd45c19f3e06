#include "engine/audio/audio_store.h"

#include "core/file_names.h"
#include "engine/audio/app_folders.h"
#include "vault/encrypted_blob.h"
#include "vault/vault_state.h"

namespace tavrino {

std::string stored_audio_name(std::int64_t ms, std::string_view name) {
  const std::string stamp = std::to_string(ms) + "-";
  // The copy is the next clock value, a hyphen and this name without ".vault": two stamps and
  // the client's name in one name, the stamps of equal length for thousands of years.
  const std::size_t room = kFileNameMaxBytes - 2 * stamp.size();
  return stamp + fitted_file_name(name, room) + ".vault";
}

Result<TempFile> write_encrypted_temporary(VaultState& vault, const std::filesystem::path& folder,
                                           std::vector<std::uint8_t>& bytes) {
  Result<BlobFrame> frame = [&]() -> Result<BlobFrame> {
    auto key = data_key(vault);
    if (!key) return key.failure();
    // In place: a recording of up to 1 GiB is not held a second time.
    return encrypt_in_place(key->span(), bytes);
  }();
  if (!frame) return frame.failure();
  // Written whole under a temporary name and flushed before it gets its clock name, so a crash
  // leaves either a recording that decrypts or none (start-up removes the temporary).
  auto file = TempFile::create_beside(stored_audio_temporary(folder), 0600);
  if (!file) return fail("Audiodatei konnte nicht lokal gespeichert werden: " + file.error());
  Result<void> written = file->write_all(frame->nonce);
  if (written) written = file->write_all(bytes);
  if (written) written = file->write_all(frame->tag);
  if (!written) return fail("Audiodatei konnte nicht lokal gespeichert werden: " + written.error());
  return file;
}

std::uint64_t stored_audio_bytes(std::uint64_t bytes) { return bytes + kBlobOverheadBytes; }

}  // namespace tavrino
