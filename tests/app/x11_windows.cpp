#include "app/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <thread>

namespace tavrino::testing {
namespace {

std::optional<TopLevelWindow> describe(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return std::nullopt;
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || name == nullptr) return std::nullopt;
  std::string found(name);
  XFree(name);
  if (found != title) return std::nullopt;
  TopLevelWindow out{found, attributes.width, attributes.height, std::nullopt};
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
    out.minimum = std::pair{hints.min_width, hints.min_height};
  }
  return out;
}

}  // namespace

std::optional<TopLevelWindow> find_top_level_window(const std::string& display_name,
                                                    const std::string& title) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()),
                                                      XCloseDisplay);
  if (!display) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    Window root = DefaultRootWindow(display.get()), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display.get(), root, &root, &parent, &children, &count)) {
      std::optional<TopLevelWindow> found;
      for (unsigned i = 0; i < count && !found; ++i)
        found = describe(display.get(), children[i], title);
      if (children != nullptr) XFree(children);
      if (found) return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace tavrino::testing
