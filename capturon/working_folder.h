#pragma once
// The files through which the main program watches the capture program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capture_error.h"

namespace capturon {

inline constexpr const char* kReadyFileName = "ready";
inline constexpr const char* kLevelFileName = "level";
inline constexpr const char* kErrorFileName = "error";

// The empty "ready" file, replacing any file of that name. Fails with the system's text.
std::optional<CaptureError> write_ready(const std::filesystem::path& directory);
// "level" replaced in one rename, so the reader never sees half a number. Failures are ignored:
// the next refresh tries again.
void write_level(const std::filesystem::path& directory, const std::string& text);
// The reason of a failed run, without line feed. Failures are ignored: nothing is left to tell.
// Written into the room set aside by reserve_error_room() when there is one, and then renamed.
void write_error(const std::filesystem::path& directory, const std::string& text);
// Sets aside room for the "error" file while there is some: a recording fails most often
// because the disk is full, and then a new file could be created but not written, leaving an
// empty reason. Failures are ignored; the error is then written as a new file.
void reserve_error_room(const std::filesystem::path& directory);
// Gives the room back at a normal end.
void release_error_room(const std::filesystem::path& directory);

// The one input line minus its line ending (line feed, or carriage return and line feed).
// Only exactly "stop" requests the export.
bool is_stop_line(std::string_view line);

// An error of the operating system, with the text of `error_number`.
CaptureError system_error(int error_number);

}  // namespace capturon
