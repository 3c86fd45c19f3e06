#pragma once
// The caller's side of the capture program: start it in a fresh working folder, watch its files,
// send "stop", hand out "session.m4a" in pieces and discard everything once the page has it
// stored.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "capturon/capturon_state.h"
#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

inline constexpr const char* kRecordingRunningText = "Eine Videositzungs-Aufnahme läuft bereits.";
inline constexpr const char* kCaptureStartFailedLead =
    "Native Audioaufnahme konnte nicht gestartet werden: ";
inline constexpr const char* kCaptureStartTimeoutText =
    "Freigabe der nativen Audioaufnahme hat zu lange gedauert. Bitte erneut versuchen.";
inline constexpr const char* kRecordingCancelledText = "Aufnahme wurde abgebrochen.";
inline constexpr const char* kNoActiveRecordingText = "Keine aktive Aufnahme.";
inline constexpr const char* kRecordingControlMissingText = "Aufnahmesteuerung fehlt.";
inline constexpr const char* kExportTimeoutText = "Audioexport hat das Zeitlimit überschritten.";
inline constexpr const char* kResultSizeText = "Aufnahme ist leer oder größer als 1 GB.";
inline constexpr const char* kNoFinishedRecordingText = "Keine abgeschlossene Aufnahme.";
inline constexpr const char* kCaptureEndedText = "Native Audioaufnahme wurde unerwartet beendet.";

inline constexpr const char* kCapturonRuntimeFolder = "capturon-runtime";
inline constexpr const char* kCapturonProgram = "capturon";
inline constexpr std::size_t kReadPieceBytes = 262144;
inline constexpr std::uint64_t kMaxResultBytes = 1073741824;

// How long start and stop watch the program, polling every 100 ms: 600 polls (about 60 s) for
// "ready". The export of a stop or a recovery runs about 30 times faster than real time here,
// on one core; it gets 1,200 polls (about 120 s) and, per second recorded, half a second more,
// so that a three-hour session still exports where the export runs only twice as fast as real
// time. Tests shorten them.
struct CapturonLimits {
  std::chrono::milliseconds poll_interval{100};
  int start_polls = 600;
  int stop_polls = 1200;
  double export_seconds_per_recorded_second = 0.5;
};

// Seconds of sound in the working folder `dir`, from the larger source file's size (both are
// 48 kHz stereo float, 384,000 bytes a second, and aligned).
double recorded_seconds(const std::filesystem::path& dir);
// The polls an export of the recording in `dir` may take.
long export_polls(const std::filesystem::path& dir, const CapturonLimits& limits);
// Stops an export that ran out of time: kills the program and removes the part it wrote, so
// that no half-written export is left beside the sources.
void end_export(ChildProcess& child, const std::filesystem::path& dir);

// Answers the new recording id once the program wrote "ready". A stopped recording not yet
// released is put aside, its folder kept.
Result<std::string> start_recording(const AppHandle& app, CapturonState& state,
                                    const CapturonLimits& limits = {});
// Sends "stop" and answers the size of the exported "session.m4a". A failure (the program gone,
// its error, the time limit) deletes nothing: the recording then counts as stopped, waits for
// the page's release, and can be recovered at once.
Result<std::uint64_t> stop_recording(CapturonState& state, std::string_view id,
                                     const CapturonLimits& limits = {});
// At most 262,144 bytes of a finished recording from `offset`; empty at or past the end.
Result<std::vector<std::uint8_t>> read_recording(CapturonState& state, std::string_view id,
                                                 std::uint64_t offset);
// The program's current level from 0 to 1; 0 when it is missing, stale or unreadable. Once the
// capture has ended on its own (the program exited or wrote its "error" before any stop was
// sent) it fails with the cause, so the page learns within a poll that nothing is recorded.
Result<double> recording_level(CapturonState& state, std::string_view id);
// Kills the program, waits for it and deletes the working folder, also of a stopped recording
// that a later start put aside; nothing when `id` matches no recording. The page releases a
// finished recording only once its result is stored.
Status release_recording(CapturonState& state, std::string_view id);

// Whether the recording is still being captured or exported: not finished and its program
// running. One that ended on its own or whose stop failed counts as stopped.
bool capturing(CapturonSession& session);

// The text of the program's "error" file in `dir`, taken unchanged; "Native Audioaufnahme
// wurde unerwartet beendet." when it cannot be read as UTF-8 text.
std::string capture_error_text(const std::filesystem::path& dir);
// One read of at most 262,144 bytes of "session.m4a" in `dir` from `offset`.
Result<std::vector<std::uint8_t>> read_session_piece(const std::filesystem::path& dir,
                                                     std::uint64_t offset);

// The level file's text as a level: the whole text must be a decimal number; NaN, infinities
// and negatives give 0, values above 1 give 1.
double parse_level_text(std::string_view text);

}  // namespace tavrino
