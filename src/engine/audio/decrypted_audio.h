#pragma once
// Short-lived decrypted copies of stored recordings, for the engine's jobs.

#include <filesystem>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "vault/vault_state.h"

namespace tavrino {

// Owns one decrypted copy in "audio-runtime" (mode 0600). Releasing the handle deletes the
// file (a failed deletion is ignored), so every path of the job that holds it, success,
// failure or abandonment, removes the copy; a copy left by a crash goes at the next start.
class DecryptedAudio {
 public:
  explicit DecryptedAudio(std::filesystem::path path) : path_(std::move(path)) {}
  DecryptedAudio(DecryptedAudio&& other) noexcept;
  DecryptedAudio& operator=(DecryptedAudio&& other) noexcept;
  DecryptedAudio(const DecryptedAudio&) = delete;
  DecryptedAudio& operator=(const DecryptedAudio&) = delete;
  ~DecryptedAudio();

  const std::filesystem::path& path() const { return path_; }

 private:
  void remove_file() noexcept;
  std::filesystem::path path_;
};

// Checks that `stored_path` names a stored recording (a file ending in ".vault" inside the
// "audio" folder, links resolved) and decrypts it into a fresh copy in "audio-runtime".
// Answers one of the texts of the audio store ("Audiodatei wurde nicht gefunden.", "Die
// Audiodatei gehört nicht zum verschlüsselten App-Speicher.", "Tresor ist gesperrt.", ...).
Result<DecryptedAudio> materialize_audio(const AppHandle& app, VaultState& vault,
                                         std::string_view stored_path);

}  // namespace tavrino
