#include "support/failing_folder_flush.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

std::atomic<bool> g_fail_folder_flush{false};

// Stands in for the C library's in every program that refers to the flag above: the object is
// taken from the support library only then.
extern "C" int fsync(int fd) {
  struct stat info {};
  if (g_fail_folder_flush && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
