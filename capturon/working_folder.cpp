/*
 * Writes the small status files the main program reads, "ready", "level" and "error", with raw
 * POSIX calls that retry interrupted writes. "level" is written into a unique temporary file and
 * then renamed over the old one. "error" is written into a room file of 4096 spaces when
 * reserve_error_room made one earlier; write_error fills it, cuts it to the text's length and
 * renames it. Without that room, write_error creates the file directly, and release_error_room
 * deletes the room at a normal end.
 */
#include "working_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace capturon {
namespace {

constexpr const char* kErrorRoomFileName = ".error.room";
constexpr std::size_t kErrorRoomBytes = 4096;

// Loops because write may take only part of the text; it retries on EINTR and answers false on any
// other error or a zero-byte write.
bool write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(std::size_t(n));
  }
  return true;
}

// Fills the set-aside room with `text` and gives it the name "error".
bool write_into_room(const std::filesystem::path& directory, const std::string& text) {
  const std::filesystem::path room = directory / kErrorRoomFileName;
  // No O_CREAT: without a room made earlier the open fails and write_error falls back to a new
  // file.
  const int fd = ::open(room.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The room holds 4096 spaces; ftruncate cuts it to the text's length, so a 10-byte text leaves a
  // 10-byte file with no trailing spaces.
  const bool written = write_whole(fd, text) && ::ftruncate(fd, off_t(text.size())) == 0;
  if (::close(fd) != 0 || !written) return false;
  return ::rename(room.c_str(), (directory / kErrorFileName).c_str()) == 0;
}

}  // namespace

CaptureError system_error(int error_number) {
  return CaptureError{"posix", long(error_number), std::strerror(error_number)};
}

std::optional<CaptureError> write_ready(const std::filesystem::path& directory) {
  const int fd =
      ::open((directory / kReadyFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_error(errno);
  if (::close(fd) != 0) return system_error(errno);
  return std::nullopt;
}

void write_level(const std::filesystem::path& directory, const std::string& text) {
  std::string temporary = (directory / ".level-XXXXXX").string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  const bool written = write_whole(fd, text);
  if (::close(fd) != 0 || !written ||
      ::rename(temporary.c_str(), (directory / kLevelFileName).c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

void reserve_error_room(const std::filesystem::path& directory) {
  const std::filesystem::path room = directory / kErrorRoomFileName;
  const int fd = ::open(room.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  const bool written = write_whole(fd, std::string(kErrorRoomBytes, ' '));
  // A room that could not be filled whole is removed, leaving write_error to create the file
  // itself.
  if (::close(fd) != 0 || !written) ::unlink(room.c_str());
}

void release_error_room(const std::filesystem::path& directory) {
  ::unlink((directory / kErrorRoomFileName).c_str());
}

void write_error(const std::filesystem::path& directory, const std::string& text) {
  if (write_into_room(directory, text)) return;
  const int fd =
      ::open((directory / kErrorFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_whole(fd, text);
  ::close(fd);
}

bool is_stop_line(std::string_view line) {
  // Only one line ending is removed: "stop\n" and "stop\r\n" match, while "stop\r" and "stop\n\n"
  // do not.
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line == "stop";
}

}  // namespace capturon
