// Stands in for the capture program where the real one would be slow or cannot be made to fail
// on purpose. Speaks the same working-folder protocol; what it does is chosen by the
// environment variable STAND_IN_CAPTURON:
//   ready              "ready"; on "stop" a result of STAND_IN_RESULT_SIZE bytes (default
//                      600,000; byte i is i * 7 mod 251), exit 0; any other line: exit 0.
//                      With STAND_IN_RESULT_TONE (a frequency in Hz) the result is instead a
//                      WAV of that sine, 16 kHz mono 16-bit, as many samples as fit the size,
//                      so that the speech tool's stand-in recognises it
//   fail-at-start:T    "error" holding T, exit 1
//   binary-error       "error" holding bytes that are not UTF-8, exit 1
//   crash-at-start     ends by SIGABRT without "error"
//   never-ready        waits to be killed
//   exit-after-ready   "ready", closes its input, exit 0 soon after
//   fail-at-stop:T     "ready"; on any line "error" holding T, exit 1
//   no-result          "ready"; on "stop" exit 0 without "session.m4a"
//   hang-at-stop       "ready"; after the line waits to be killed
//   hang-in-export     "ready"; after the line writes a part of ".session.partial.m4a" and
//                      waits to be killed
//   slow-export:MS     as ready, but the export takes MS milliseconds
//   end-while-recording:T  "ready"; 100 ms later "error" holding T, exit 1
// With STAND_IN_SOURCE_BYTES, a "system.caf" of that many bytes is written with "ready", so that
// the folder holds recorded sound as a real capture's does.
//
// With --recover DIR, chosen by STAND_IN_RECOVER, after taking the folder's lock as the
// program does:
//   ok                 the result as on "stop", "12.5" and "skipped microphone.caf" on
//                      standard output, exit 0
//   slow:MS            as ok after MS milliseconds
//   slow-first:MS      as slow:MS the first time for a folder, as ok after that
//   hang               a part of ".session.partial.m4a", then waits to be killed
//   nothing            exit 3

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string g_folder;

void write_file(const char* name, std::string_view content) {
  const int fd = ::open((g_folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::exit(3);
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n <= 0) std::exit(3);
    content.remove_prefix(std::size_t(n));
  }
  ::close(fd);
}

std::string read_line() {
  std::string line;
  char c;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
}

// A 44-byte header and the samples: `size` bytes in all, rounded down to whole samples.
std::string tone_wav(std::size_t size, double hertz) {
  const std::uint32_t samples = size > 44 ? std::uint32_t((size - 44) / 2) : 0;
  std::string out = "RIFF";
  put_le(out, 36 + 2 * samples, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, 16000, 4);
  put_le(out, 32000, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, 2 * samples, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double value = 16000.0 * std::sin(2.0 * M_PI * hertz * double(i) / 16000.0);
    put_le(out, std::uint32_t(std::int32_t(std::lround(value))) & 0xffff, 2);
  }
  return out;
}

[[noreturn]] void wait_forever() {
  for (;;) ::pause();
}

void write_result() {
  const char* size_text = std::getenv("STAND_IN_RESULT_SIZE");
  const std::size_t size = size_text ? std::strtoull(size_text, nullptr, 10) : 600000;
  if (const char* tone = std::getenv("STAND_IN_RESULT_TONE")) {
    write_file("session.m4a", tone_wav(size, std::strtod(tone, nullptr)));
    return;
  }
  std::string result(size, '\0');
  for (std::size_t i = 0; i < size; ++i) result[i] = char(i * 7 % 251);
  write_file("session.m4a", result);
}

int recover() {
  const int folder = ::open(g_folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) ::flock(folder, LOCK_EX);
  const char* chosen = std::getenv("STAND_IN_RECOVER");
  const std::string mode = chosen ? chosen : "ok";
  if (mode == "nothing") return 3;
  if (mode == "hang") {
    write_file(".session.partial.m4a", "teil");
    wait_forever();
  }
  if (mode.rfind("slow:", 0) == 0) ::usleep(useconds_t(std::stoul(mode.substr(5)) * 1000));
  if (mode.rfind("slow-first:", 0) == 0 &&
      ::open((g_folder + "/.stand-in-slowed").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600) >= 0) {
    ::usleep(useconds_t(std::stoul(mode.substr(11)) * 1000));
  }
  write_result();
  std::printf("12.5\nskipped microphone.caf\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--recover") {
    g_folder = argv[2];
    return recover();
  }
  if (argc != 2) return 64;
  g_folder = argv[1];
  const char* chosen = std::getenv("STAND_IN_CAPTURON");
  const std::string mode = chosen ? chosen : "ready";
  const auto starts = [&](std::string_view prefix) { return mode.rfind(prefix, 0) == 0; };
  const auto rest = [&](std::string_view prefix) { return mode.substr(prefix.size()); };

  if (starts("fail-at-start:")) {
    write_file("error", rest("fail-at-start:"));
    return 1;
  }
  if (mode == "binary-error") {
    write_file("error", "Fehler \xff\xfe");
    return 1;
  }
  if (mode == "crash-at-start") std::abort();
  if (mode == "never-ready") wait_forever();

  if (const char* source = std::getenv("STAND_IN_SOURCE_BYTES"))
    write_file("system.caf", std::string(std::strtoull(source, nullptr, 10), '\x01'));
  write_file("ready", "");
  if (starts("end-while-recording:")) {
    ::usleep(100000);
    write_file("error", rest("end-while-recording:"));
    return 1;
  }
  if (mode == "exit-after-ready") {
    // Gone for the caller at once, yet alive long enough for its start to see "ready" first.
    ::close(STDIN_FILENO);
    ::usleep(200000);
    return 0;
  }
  const std::string line = read_line();
  if (starts("fail-at-stop:")) {
    write_file("error", rest("fail-at-stop:"));
    return 1;
  }
  if (mode == "hang-at-stop") wait_forever();
  if (mode == "hang-in-export") {
    write_file(".session.partial.m4a", "teil");
    wait_forever();
  }
  if (starts("slow-export:")) {
    ::usleep(useconds_t(std::strtoul(rest("slow-export:").c_str(), nullptr, 10) * 1000));
  }
  if (line != "stop\n" || mode == "no-result") return 0;

  write_result();
  return 0;
}
