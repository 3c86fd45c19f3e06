// Decoding the arguments of `store_audio` (a recording sent as a JSON array of byte values)
// through the router's argument decoding, against parsing the same text into a JSON tree.
// Each side runs in its own child process so that its peak memory is its own.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_args.h"

namespace {

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}

struct Measure {
  double seconds = 0;
  double extra_mib = 0;
  std::size_t bytes = 0;
};

template <class Work>
Measure in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long base = status_kib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    std::size_t bytes = work();
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.extra_mib = (status_kib("VmHWM:") - base) / 1024.0;
    m.bytes = bytes;
    if (::write(fds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  Measure m;
  if (::read(fds[0], &m, sizeof m) != sizeof m) std::abort();
  ::close(fds[0]);
  int status;
  ::waitpid(pid, &status, 0);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 100;
  std::size_t count = mib << 20;
  std::mt19937 gen(7);
  std::vector<std::uint8_t> audio(count);
  for (auto& b : audio) b = static_cast<std::uint8_t>(gen());
  std::string text = "{\"filename\":\"Aufnahme.m4a\",\"bytes\":" +
                     tavrino::encode_byte_array(audio.data(), audio.size()) + "}";
  audio.clear();
  audio.shrink_to_fit();
  // The text must be resident before the children start, so neither side pays for it.
  volatile char sink = 0;
  for (std::size_t i = 0; i < text.size(); i += 4096) sink = sink + text[i];

  Measure router = in_child([&] {
    // The router receives the text by value from the shell; the child owns its copy already.
    auto args = tavrino::CommandArgs::parse("store_audio", std::move(text));
    if (!args || !args->check_bytes("bytes")) std::abort();
    return args->take_bytes("bytes").value().size();
  });
  Measure tree = in_child([&] {
    auto value = nlohmann::json::parse(text);
    auto bytes = value["bytes"].get<std::vector<std::uint8_t>>();
    return bytes.size();
  });
  if (router.bytes != count || tree.bytes != count) {
    std::fprintf(stderr, "decoded sizes differ\n");
    return 1;
  }
  double raw_mb = count / 1e6;
  std::printf("store_audio arguments: %zu MiB of audio as %.0f MB of JSON text\n", mib, text.size() / 1e6);
  std::printf("  router decoding : %8.1f MB/s of raw bytes, peak extra memory %7.1f MiB (%.2fx raw)\n",
              raw_mb / router.seconds, router.extra_mib, router.extra_mib / mib);
  std::printf("  JSON tree       : %8.1f MB/s of raw bytes, peak extra memory %7.1f MiB (%.2fx raw)\n",
              raw_mb / tree.seconds, tree.extra_mib, tree.extra_mib / mib);
  std::printf("  speed ratio router/tree: %.1fx (aim >= 5x); router memory/raw: %.2fx (aim < 2x)\n",
              tree.seconds / router.seconds, router.extra_mib / mib);
  return 0;
}
