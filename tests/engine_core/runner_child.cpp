// A child program for the process-runner tests:
//   runner_child both BYTES            BYTES of a pattern to standard output and standard error,
//                                      alternating in 64 KiB pieces
//   runner_child exit CODE             "out" and "err" on the two streams, then exit CODE
//   runner_child raw                   bytes that are not UTF-8 on standard output
//   runner_child hold PIDFILE SECONDS  forks a grandchild that keeps both pipes open, writes its
//                                      id to PIDFILE, and sleeps SECONDS like the grandchild
//   runner_child orphan PIDFILE SECONDS  like hold, but the child itself exits at once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::exit(3);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The byte at `offset` of a stream; different for the two streams, so a mix-up shows.
char pattern(std::size_t offset, int stream) {
  return static_cast<char>('a' + (offset * 7 + static_cast<std::size_t>(stream)) % 26);
}

int fork_holder(const char* pid_file, unsigned seconds, bool child_stays) {
  const pid_t grandchild = ::fork();
  if (grandchild < 0) return 4;
  if (grandchild == 0) {
    ::sleep(seconds);
    ::_exit(0);
  }
  if (FILE* file = std::fopen(pid_file, "w")) {
    std::fprintf(file, "%d\n", static_cast<int>(grandchild));
    std::fclose(file);
  }
  if (child_stays) ::sleep(seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "both" && argc == 3) {
    const std::size_t total = std::strtoull(argv[2], nullptr, 10);
    char chunk[65536];
    for (std::size_t done = 0; done < total;) {
      const std::size_t size = std::min(sizeof chunk, total - done);
      for (int stream = 1; stream <= 2; ++stream) {
        for (std::size_t i = 0; i < size; ++i) chunk[i] = pattern(done + i, stream);
        write_all(stream, chunk, size);
      }
      done += size;
    }
    return 0;
  }
  if (mode == "exit" && argc == 3) {
    write_all(1, "out", 3);
    write_all(2, "err", 3);
    return std::atoi(argv[2]);
  }
  if (mode == "raw") {
    const char bytes[] = {'\xff', '\xfe', '\0', '\xc3', '\x28', 'A'};
    write_all(1, bytes, sizeof bytes);
    return 0;
  }
  if ((mode == "hold" || mode == "orphan") && argc == 4) {
    return fork_holder(argv[2], static_cast<unsigned>(std::atoi(argv[3])), mode == "hold");
  }
  return 64;
}
