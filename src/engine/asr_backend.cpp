/*
 * Prepares and runs local speech recognition: normalize_macos_audio converts the recording into a
 * fresh WAV in "audio-normalized" through a child process with a time limit and wraps it in a
 * TemporaryFile guard; WindowsParakeetBackend::transcribe stops the language-model server, hands
 * that WAV to macos_asr::transcribe and deletes it before answering.
 */
#include "engine/asr_backend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "core/clock_file.h"
#include "core/folders.h"
#include "engine/audio/app_folders.h"
#include "engine/llm_server.h"
#include "engine/process/process_runner.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace {

Result<ProcessOutput> run_converter(const AppHandle& app, const std::filesystem::path& recording,
                                    const std::filesystem::path& target,
                                    std::chrono::seconds limit) {
  ChildOptions command;
  // These arguments ask for the WAVE, 16000 Hz, one-channel, 16-bit format that the header names.
  command.argv = {(app.engine_folder() / kAudioConverterName).string(),
                  "-f",
                  "WAVE",
                  "-d",
                  "LEI16@16000",
                  "-c",
                  "1",
                  recording.string(),
                  target.string()};
  command.end_with_parent = true;  // it reads a decrypted recording
  return command_output_with_timeout(std::move(command), limit, "Audio-Konvertierung");
}

}  // namespace

void TemporaryFile::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  // The error-code form never throws, which the noexcept of remove relies on.
  std::filesystem::remove(path_, ec);
  path_.clear();
}

Result<TemporaryFile> normalize_macos_audio(const AppHandle& app,
                                            const std::filesystem::path& recording,
                                            std::chrono::seconds limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(recording, ec))
    return fail("Audiodatei wurde nicht gefunden.");
  auto folder = app_directory(app, "audio-normalized");
  if (!folder) return folder.failure();
  if (auto made = create_folder(*folder, 0700); !made) {
    return fail("Audio-Zwischenordner konnte nicht erstellt werden: " + made.error());
  }
  if (::chmod(folder->c_str(), 0700) != 0) return fail(std::strerror(errno));
  // Reserving the name first keeps two conversions in one millisecond apart.
  auto target = create_clock_named_file(
      *folder, [](std::int64_t ms) { return std::to_string(ms) + ".wav"; }, unix_time_ms(), 0600);
  if (!target) return fail("Audio-Zwischenordner konnte nicht erstellt werden: " + target.error());
  // Only the name is kept; the descriptor is closed, so the converter writes the file by its path.
  target->fd.reset();
  // From here, any return except the successful one deletes the reserved file.
  TemporaryFile converted(target->path);

  Result<ProcessOutput> run = fail("");
  try {
    run = run_converter(app, recording, converted.path(), limit);
  } catch (const std::exception& e) {
    // An exception from the conversion becomes a failure answer; the guard still deletes the file.
    return fail(std::string("Audio-Konvertierung wurde abgebrochen: ") + e.what());
  }
  if (!run) return run.failure();
  // The reserved file starts empty, so a size of zero means the converter wrote nothing, even when
  // it reported success.
  if (run->status.success() && std::filesystem::is_regular_file(converted.path(), ec) &&
      std::filesystem::file_size(converted.path(), ec) > 0) {
    // Moving the guard out empties the local one, so the file survives for the caller.
    return converted;
  }
  // The converter's own error text, decoded leniently and trimmed, is preferred over the generic
  // sentence.
  const std::string detail(trim_white_space(utf8_lossy(run->stderr_bytes)));
  if (!detail.empty()) return fail("Die Audiodatei konnte nicht konvertiert werden: " + detail);
  return fail(
      "Die Audiodatei konnte nicht in ein lokales Transkriptionsformat konvertiert werden.");
}

Result<TranscriptionResult> WindowsParakeetBackend::transcribe(
    const std::filesystem::path& recording, const std::filesystem::path& model) {
  stop_windows_llm_server();
  auto converted = normalize_macos_audio(app_, recording);
  if (!converted) return converted.failure();
  // From here every answer waits until the converted WAV is deleted.
  auto answer = [&]() -> Result<TranscriptionResult> {
    auto engine_folder = windows_engine_directory(app_);
    if (!engine_folder) return engine_folder.failure();
    const auto tool = *engine_folder / "transcribe-cli";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(tool, ec)) {
      return fail("Die lokale Spracherkennung ist nicht installiert.");
    }
    auto runtime = app_directory(app_, "audio-runtime");
    if (!runtime) return runtime.failure();
    try {
      // Exceptions from recognition become failure answers, so the explicit removal below still
      // runs.
      return macos_asr::transcribe(app_, tool, *engine_folder, model, *runtime, converted->path());
    } catch (const std::exception& e) {
      return fail(std::string("Spracherkennung wurde abgebrochen: ") + e.what());
    }
  }();
  converted->remove();
  return answer;
}

}  // namespace tavrino
