#pragma once
// Recordings that were never stored: the program ended while recording (a crash, a power cut,
// the window closed), or a stopped recording's store failed or never answered (a full disk, a
// lock, the program's end) and the page that held it is gone. Their working folders stay in
// "capturon-runtime" with the recorded sound until the page has stored them encrypted; the
// capture program exports each one as a stop would have, it is stored encrypted, and the folder
// goes once the page has it among its recordings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capturon/capturon_session.h"
#include "capturon/capturon_state.h"
#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

inline constexpr const char* kNoInterruptedRecordingText = "Keine unterbrochene Aufnahme.";

// Which stored recording a working folder became. Written into the folder before the stored
// file appears under that name, so that whenever the program ends the folder is stored once.
struct StoredRecovery {
  std::string audio_path;          // the stored recording, as store_audio answers it
  std::uint64_t size = 0;          // bytes of the recording before encryption
  double seconds = 0;              // its length; 0 when unknown
  std::uint64_t stored_bytes = 0;  // bytes of the stored (encrypted) file
};

struct InterruptedRecording {
  std::string id;                        // the working folder's name, nanoseconds since 1970
  std::int64_t started_ms = 0;           // the recording's start, milliseconds since 1970
  std::optional<StoredRecovery> stored;  // already stored encrypted; only the folder is left
};

// A working folder's name: the recording id, decimal digits only.
bool is_recording_id(std::string_view name);
// Whether a working folder holds anything recorded: a source file that is not empty. The
// capture program decides at the recovery whether it holds a single frame.
bool holds_recorded_sound(const std::filesystem::path& dir);

// The interrupted recordings, oldest first; the one still recording is never one of them, a
// stopped one not yet released is.
Result<std::vector<InterruptedRecording>> interrupted_recordings(const AppHandle& app,
                                                                 CapturonState& state);
struct RecoveredRecording {
  std::uint64_t size = 0;            // bytes of "session.m4a"
  double seconds = 0;                // its length as the capture program gives it; 0 when unknown
  std::vector<std::string> skipped;  // sources left out as empty or damaged
};

// Exports the recording into its folder's "session.m4a". Nothing when the folder held no sound
// at all: it is removed then, as there is nothing to keep. A recorder or an export of an earlier
// run still working in the folder is waited for first, on a bound of its own. A time-out kills
// the export and deletes nothing of the sources.
Result<std::optional<RecoveredRecording>> recover_interrupted(const AppHandle& app,
                                                              CapturonState& state,
                                                              std::string_view id,
                                                              const CapturonLimits& limits = {});
// At most 262,144 bytes of the recovered "session.m4a" from `offset`.
Result<std::vector<std::uint8_t>> read_interrupted(const AppHandle& app, CapturonState& state,
                                                   std::string_view id, std::uint64_t offset);
// Deletes the working folder once its recording is stored; nothing when there is no such one.
Status remove_interrupted(const AppHandle& app, CapturonState& state, std::string_view id);

// The folder of the interrupted (or stopped, not yet stored) recording `id`: never a path of
// the page's choosing, never the recording being captured. "Keine unterbrochene Aufnahme." else.
Result<std::filesystem::path> interrupted_folder(const AppHandle& app, CapturonState& state,
                                                 std::string_view id);
// The length the last recovery of `dir` gave; 0 when unknown.
double recovered_seconds(const std::filesystem::path& dir);
// The record of the stored recording that `dir` became, whether or not the file is there yet.
std::optional<StoredRecovery> stored_marker(const std::filesystem::path& dir);
// The same, only once the stored file is there whole.
std::optional<StoredRecovery> stored_recovery(const std::filesystem::path& dir);
// Writes the record, flushed, before the stored file is given its name.
Status write_stored_marker(const std::filesystem::path& dir, const StoredRecovery& stored);

}  // namespace tavrino
