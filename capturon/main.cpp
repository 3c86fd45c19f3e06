// capturon WORKING_FOLDER
//
// Records the system sound and the microphone into WORKING_FOLDER until one line arrives on
// standard input. "stop" exports "session.m4a" and exits 0; any other line or the end of input
// ends the capture without export, also with 0. Every error exits 1 with its text in "error";
// a wrong argument count exits 64 and writes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "capturon.h"
#include "working_folder.h"

namespace {

constexpr int kUsageStatus = 64;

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return kUsageStatus;
  // The recording is clinical data: whatever the program writes is readable by the user alone.
  ::umask(077);
  std::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path directory = argv[1];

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
