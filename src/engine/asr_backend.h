#pragma once
// Speech recognition of one decrypted recording: stop the language-model server, convert the
// recording into 16 kHz mono 16-bit WAV with the converter in the engine folder, and hand the
// WAV to the per-piece recognition of macos_asr.

#include <chrono>
#include <filesystem>

#include "core/app_handle.h"
#include "core/result.h"
#include "engine/macos_asr/transcription.h"

namespace tavrino {

// The converter program in the engine folder (command line of the platform converter).
inline constexpr const char* kAudioConverterName = "afconvert";

// Guard of the converted WAV: releasing it deletes the file, ignoring any error.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }
  const std::filesystem::path& path() const { return path_; }
  void remove() noexcept;

 private:
  std::filesystem::path path_;
};

// Converts `recording` into "audio-normalized"/<ms>.wav. The target is created exclusively
// (another job in the same millisecond takes the next one) and removed again when the
// conversion fails or runs out of time (`limit`, 900 s; tests shorten it).
Result<TemporaryFile> normalize_macos_audio(const AppHandle& app,
                                            const std::filesystem::path& recording,
                                            std::chrono::seconds limit = std::chrono::seconds(900));

// The one speech-recognition backend; lives for one job.
class WindowsParakeetBackend {
 public:
  explicit WindowsParakeetBackend(AppHandle& app) : app_(app) {}
  // Blocks for the whole recognition; the converted WAV is gone before it answers.
  Result<TranscriptionResult> transcribe(const std::filesystem::path& recording,
                                         const std::filesystem::path& model);

 private:
  AppHandle& app_;
};

using AsrBackend = WindowsParakeetBackend;

}  // namespace tavrino
