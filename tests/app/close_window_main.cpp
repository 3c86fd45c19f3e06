// Asks a window of a display to close as the desktop does when the user clicks its close
// button (WM_DELETE_WINDOW), for the page's tests in the real window:
//   tavrino-test-close-window DISPLAY TITLE
// Exits 0 once the request is sent, 1 when there is no such window within 30 s.

#include <cstdio>

#include "app/x11_windows.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DISPLAY TITLE\n", argv[0]);
    return 2;
  }
  return tavrino::testing::close_top_level_window(argv[1], argv[2]) ? 0 : 1;
}
