/*
 * Builds the program's errors, all in the domain "tavrino". Fixed errors take their code and text
 * from the header's table. Errors that wrap a cause keep the cause's numeric code and fold its
 * domain and text into the description.
 */
#include "capture_error.h"

#include <cerrno>

namespace capturon {

CaptureError tavrino_error(long code, std::string description) {
  return CaptureError{kErrorDomain, code, std::move(description)};
}

CaptureError microphone_access_error() {
  return tavrino_error(kMicrophoneAccess, kMicrophoneAccessText);
}

CaptureError no_system_audio_error() { return tavrino_error(kNoSystemAudio, kNoSystemAudioText); }

CaptureError source_missing_error(const std::string& file_name) {
  return tavrino_error(kSourceMissing,
                       "Audioquelle fehlt: " + file_name + ". Aufnahme nicht vollständig.");
}

CaptureError export_not_started_error() {
  return tavrino_error(kExportNotStarted, kExportNotStartedText);
}

CaptureError export_failed_error() { return tavrino_error(kExportFailed, kExportFailedText); }

// Example: source "Mikrofon" and cause {"libsndfile", 2, text} give code 2 and "Mikrofon:
// Audiodaten konnten nicht verarbeitet werden (libsndfile, 2): " followed by the text.
CaptureError buffer_error(const std::string& source_name, const CaptureError& cause) {
  return tavrino_error(cause.code, source_name + ": Audiodaten konnten nicht verarbeitet werden (" +
                                       cause.domain + ", " + std::to_string(cause.code) +
                                       "): " + cause.description);
}

CaptureError disk_full_error() { return tavrino_error(ENOSPC, kDiskFullText); }

CaptureError source_file_error(const std::string& source_name, const CaptureError& cause) {
  // Only a cause in the "posix" domain counts as a full disk; the same numbers from another domain
  // go to buffer_error.
  if (cause.domain == "posix" && (cause.code == ENOSPC || cause.code == EDQUOT)) {
    return tavrino_error(cause.code, kDiskFullText);
  }
  return buffer_error(source_name, cause);
}

CaptureError server_gone_error(const CaptureError& cause) {
  // The trailing ")." closes the parenthesis that kServerGoneLead opens.
  return tavrino_error(cause.code, kServerGoneLead + cause.description + ").");
}

}  // namespace capturon
