// Runs the page render benchmark: the measuring happens in Chromium, driven by a node script;
// this program only hands it the router host and the built page of its own build folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  ::setenv("TAVRINO_ROUTER_HOST", TAVRINO_BENCH_ROUTER_HOST, 1);
  ::setenv("TAVRINO_PAGE_DIST", TAVRINO_BENCH_PAGE_DIST, 1);
  char node[] = TAVRINO_BENCH_NODE;
  char script[] = TAVRINO_BENCH_SCRIPT;
  char* argv[] = {node, script, nullptr};
  ::execv(node, argv);
  std::perror("bench_page_render: cannot start node");
  return 127;
}
