#pragma once
// What the X server knows of the program's top-level windows: name, size and the minimum size
// the program asked the window manager to keep.

#include <optional>
#include <string>

namespace tavrino::testing {

struct TopLevelWindow {
  std::string title;
  int width = 0, height = 0;
  std::optional<std::pair<int, int>> minimum;
};

// The mapped top-level window named `title` on `display`, waiting up to 30 s for it.
std::optional<TopLevelWindow> find_top_level_window(const std::string& display,
                                                    const std::string& title);

// Asks the window named `title` to close, as a window manager does when the user clicks its
// close button (WM_DELETE_WINDOW). False when there is no such window.
bool close_top_level_window(const std::string& display, const std::string& title);

}  // namespace tavrino::testing
