// capturon WORKING_FOLDER
// capturon --recover WORKING_FOLDER
//
// Records the system sound and the microphone into WORKING_FOLDER until one line arrives on
// standard input. "stop" exports "session.m4a" and exits 0; any other line or the end of input
// ends the capture without export, also with 0. Every error exits 1 with its text in "error";
// a wrong argument count exits 64 and writes nothing.
//
// With --recover, the folder of a recording that never got its stop is exported as the stop
// would have done: exit 0 with "session.m4a" and its length in seconds as one line on standard
// output, 3 when no sound was recorded at all (nothing is written), 1 with "error" on failure.
// It waits while a recorder still works in the folder.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "capturon.h"
#include "session_recovery.h"
#include "working_folder.h"

namespace {

constexpr int kUsageStatus = 64;
constexpr int kNothingRecordedStatus = 3;
constexpr std::string_view kRecoverOption = "--recover";

// At most one line, its line feed kept; the end of input ends it too.
std::string read_input_line() {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line += c;
    if (c == '\n') break;
  }
  return line;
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
  auto recovered = capturon::recover_session(directory);
  if (!recovered) return fail_with(directory, recovered.error());
  if (!recovered.value().exported) return kNothingRecordedStatus;
  std::printf("%.3f\n", recovered.value().seconds);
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

  capturon::Capturon recorder(directory);
  if (auto error = recorder.start()) return fail_with(directory, *error);
  // Blocks this thread only; the sound arrives on the sound server's own thread meanwhile.
  const std::string line = read_input_line();
  if (capturon::is_stop_line(line)) {
    if (auto error = recorder.stop()) return fail_with(directory, *error);
    return 0;
  }
  if (auto error = recorder.stop_without_export()) return fail_with(directory, *error);
  return 0;
}
