#pragma once
// The capture program's errors: a domain, a code and the text that ends up in the "error" file.
// Errors the program makes itself belong to the domain "tavrino"; errors of the libraries
// (sound server, audio files) keep their own domain, code and text.

#include <string>
#include <utility>
#include <variant>

namespace capturon {

inline constexpr const char* kErrorDomain = "tavrino";

enum ErrorCode : long {
  kMicrophoneAccess = 1,
  kNoSystemAudio = 2,
  kSourceMissing = 3,
  kExportNotStarted = 4,
  kExportFailed = 5,
  kSystemTooOld = 6,
};

inline constexpr const char* kMicrophoneAccessText = "Mikrofonzugriff wurde nicht erlaubt.";
inline constexpr const char* kNoSystemAudioText =
    "Kein Bildschirm für die Systemaudio-Erfassung gefunden.";
inline constexpr const char* kExportNotStartedText = "Audioexport konnte nicht gestartet werden.";
inline constexpr const char* kExportFailedText = "Audioexport fehlgeschlagen.";
// The capture cannot go on once the disk is full; the user must know to make room.
inline constexpr const char* kDiskFullText =
    "Kein Speicherplatz mehr frei: Die Aufnahme konnte nicht weiter gespeichert werden.";
inline constexpr const char* kServerGoneLead =
    "Verbindung zum Audiosystem abgebrochen: Die Aufnahme konnte nicht fortgesetzt werden (";
// Never raised on Linux: every supported system can record; kept so the table of codes is whole.
inline constexpr const char* kSystemTooOldText =
    "Videositzungs-Audio benötigt macOS 15 oder neuer.";

struct CaptureError {
  std::string domain;
  long code = 0;
  std::string description;
};

CaptureError tavrino_error(long code, std::string description);
CaptureError microphone_access_error();
CaptureError no_system_audio_error();
// Code 3: "Audioquelle fehlt: " + file name + ". Aufnahme nicht vollständig."
CaptureError source_missing_error(const std::string& file_name);
CaptureError export_not_started_error();
CaptureError export_failed_error();
// A sound buffer of `source_name` ("Systemton" or "Mikrofon") could not be processed: keeps
// the underlying code, names its domain and code in the text.
CaptureError buffer_error(const std::string& source_name, const CaptureError& cause);
// A source file of `source_name` could not be created or written: a full disk (or an exhausted
// quota) is named as such, anything else as `buffer_error`.
CaptureError source_file_error(const std::string& source_name, const CaptureError& cause);
// kDiskFullText, with the system's code.
CaptureError disk_full_error();
// The sound server's connection broke while capturing: kServerGoneLead, the server's own text,
// then ")." (the server's code is kept).
CaptureError server_gone_error(const CaptureError& cause);

// A value or the error that prevented it.
template <class T>
class Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(CaptureError error) : state_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const CaptureError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, CaptureError> state_;
};

}  // namespace capturon
