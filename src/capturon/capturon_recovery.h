#pragma once
// Recordings that were never stored: the program ended while recording (a crash, a power cut,
// the window closed), or a stopped recording's store failed or never answered (a full disk, a
// lock, the program's end) and the page that held it is gone. Their working folders stay in
// "capturon-runtime" with the recorded sound until the page has stored them encrypted; the
// capture program exports each one as a stop would have, the page reads the result, stores it
// and only then has the folder removed.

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

struct InterruptedRecording {
  std::string id;               // the working folder's name, nanoseconds since 1970
  std::int64_t started_ms = 0;  // the recording's start, milliseconds since 1970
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
  std::uint64_t size = 0;  // bytes of "session.m4a"
  double seconds = 0;      // its length as the capture program gives it; 0 when unknown
};

// Exports the recording into its folder's "session.m4a". Nothing when the folder held no sound
// at all: it is removed then, as there is nothing to keep.
Result<std::optional<RecoveredRecording>> recover_interrupted(const AppHandle& app,
                                                              CapturonState& state,
                                                              std::string_view id,
                                                              const CapturonLimits& limits = {});
// At most 262,144 bytes of the recovered "session.m4a" from `offset`.
Result<std::vector<std::uint8_t>> read_interrupted(const AppHandle& app, CapturonState& state,
                                                   std::string_view id, std::uint64_t offset);
// Deletes the working folder once its recording is stored; nothing when there is no such one.
Status remove_interrupted(const AppHandle& app, CapturonState& state, std::string_view id);

}  // namespace tavrino
