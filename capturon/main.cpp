// capturon WORKING_FOLDER
// capturon --recover WORKING_FOLDER
//
// Records the system sound and the microphone into WORKING_FOLDER until one line arrives on
// standard input. "stop" exports "session.m4a" and exits 0; any other line or the end of input
// ends the capture without export, also with 0. Every error exits 1 with its text in "error";
// a wrong argument count exits 64 and writes nothing. A capture that cannot go on (the sound
// server went away, a source file cannot be written, the disk is full) ends by itself that way,
// without waiting for the line, its source files closed with what they hold.
//
// With --recover, the folder of a recording that never got its stop is exported as the stop
// would have done: exit 0 with "session.m4a", its length in seconds as one line on standard
// output, then "skipped <file name>" for each source left out beside one that held sound
// (empty or damaged); 3 when no sound was recorded at all (nothing is written), 1 with "error"
// on failure. It waits while a recorder still works in the folder.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "capturon.h"
#include "session_recovery.h"
#include "working_folder.h"

namespace {

constexpr int kUsageStatus = 64;
constexpr int kNothingRecordedStatus = 3;
constexpr std::string_view kRecoverOption = "--recover";

// At most one line, its line feed kept; the end of input ends it too. Nothing when `failed`
// became readable first: the capture cannot go on, and nobody may be there to send the line.
std::optional<std::string> read_input_line(int failed) {
  std::string line;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {failed, POLLIN, 0}};
    const int ready = ::poll(fds, failed >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return line;
    if (failed >= 0 && fds[1].revents != 0) return std::nullopt;
    if (fds[0].revents == 0) continue;
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    line += c;
    if (c == '\n') return line;
  }
}

int fail_with(const std::filesystem::path& directory, const capturon::CaptureError& error) {
  capturon::write_error(directory, error.description);
  return 1;
}

// The recorder holds the folder's lock for as long as it runs, and a recovery waits for it: a
// recorder that is still closing its files after the main program ended must not be read from
// half-way. The lock goes with the process, however it ends.
void lock_folder(const std::filesystem::path& directory, bool wait) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
  }
}

int recover(const std::filesystem::path& directory) {
  lock_folder(directory, true);
  capturon::reserve_error_room(directory);
  auto recovered = capturon::recover_session(directory);
  if (!recovered) return fail_with(directory, recovered.error());
  capturon::release_error_room(directory);
  if (!recovered.value().exported) return kNothingRecordedStatus;
  std::printf("%.3f\n", recovered.value().seconds);
  for (const std::string& name : recovered.value().skipped)
    std::printf("skipped %s\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool recovering = argc == 3 && argv[1] == kRecoverOption;
  if (argc != 2 && !recovering) return kUsageStatus;
  // The recording is clinical data: whatever the program writes is readable by the user alone.
  ::umask(077);
  std::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path directory = argv[recovering ? 2 : 1];
  if (recovering) return recover(directory);
  lock_folder(directory, false);
  capturon::reserve_error_room(directory);

  capturon::Capturon recorder(directory);
  if (auto error = recorder.start()) return fail_with(directory, *error);
  // Blocks this thread only; the sound arrives on the sound server's own thread meanwhile.
  const std::optional<std::string> line = read_input_line(recorder.failed_fd());
  if (!line) return fail_with(directory, recorder.end_after_failure());
  if (capturon::is_stop_line(*line)) {
    if (auto error = recorder.stop()) return fail_with(directory, *error);
  } else if (auto error = recorder.stop_without_export()) {
    return fail_with(directory, *error);
  }
  capturon::release_error_room(directory);
  return 0;
}
