// Starts `/bin/sleep 600` from a thread that ends at once, prints the sleeper's process id and
// waits to be killed: the child-process test kills this program and watches the sleeper.
//
//   core_linked_child_parent linked|unlinked

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "core/child_process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::optional<tavrino::ChildProcess> sleeper;
  // The starting thread ends before the test kills us: the child must not go with it.
  std::thread([&] {
    tavrino::ChildOptions options;
    options.argv = {"/bin/sleep", "600"};
    options.end_with_parent = std::strcmp(argv[1], "linked") == 0;
    auto started = tavrino::ChildProcess::start(options);
    if (started) sleeper.emplace(std::move(started.value()));
  }).join();
  if (!sleeper) return 2;
  std::printf("%d\n", static_cast<int>(sleeper->pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}
