/*
 * Finds the program's top-level windows on an X display. Each public call opens its own display
 * connection, lists the root window's children every 100 ms for up to 30 s until a viewable one
 * carries exactly the given title, and closes the connection when the handle goes out of scope.
 * find_top_level_window reports that window's size and its minimum size hint;
 * close_top_level_window sends it the WM_DELETE_WINDOW message that a window manager sends.
 */
#include "app/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <thread>

namespace tavrino::testing {
namespace {

using DisplayHandle = std::unique_ptr<Display, int (*)(Display*)>;

// A window listed a moment ago may be gone when it is asked about (a closing program): Xlib's
// default handler would end the test process for that BadWindow; it only means "not this one".
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Xlib keeps one error handler for the whole process, so the handler is installed again before
// each connection. The unique_ptr never hands a null display to XCloseDisplay.
DisplayHandle open_display(const std::string& name) {
  XSetErrorHandler(ignore_x_error);
  return DisplayHandle(XOpenDisplay(name.c_str()), XCloseDisplay);
}

// Empty for a window that is unmapped, gone, unnamed or titled otherwise; the title has to match
// exactly.
std::optional<TopLevelWindow> describe(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  // This call fails for a window that has vanished; ignore_x_error keeps that failure from ending
  // the process.
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return std::nullopt;
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || name == nullptr) return std::nullopt;
  std::string found(name);
  XFree(name);
  if (found != title) return std::nullopt;
  // minimum stays empty unless the window's normal hints set PMinSize.
  TopLevelWindow out{found, attributes.width, attributes.height, std::nullopt};
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
    out.minimum = std::pair{hints.min_width, hints.min_height};
  }
  return out;
}

// The window and its description, waiting up to 30 s for it.
std::optional<std::pair<Window, TopLevelWindow>> wait_for_window(Display* display,
                                                                 const std::string& title) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // XQueryTree writes into root and parent and allocates children, which is freed below.
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
      std::optional<std::pair<Window, TopLevelWindow>> found;
      // Only direct children of the root are checked, and the first match in the order XQueryTree
      // lists them wins.
      for (unsigned i = 0; i < count && !found; ++i) {
        if (auto described = describe(display, children[i], title))
          found = std::pair{children[i], *described};
      }
      // Freed before returning; found holds its own copies of the window and its description.
      if (children != nullptr) XFree(children);
      if (found) return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace

std::optional<TopLevelWindow> find_top_level_window(const std::string& display_name,
                                                    const std::string& title) {
  DisplayHandle display = open_display(display_name);
  if (!display) return std::nullopt;
  auto found = wait_for_window(display.get(), title);
  if (!found) return std::nullopt;
  return found->second;
}

bool close_top_level_window(const std::string& display_name, const std::string& title) {
  DisplayHandle display = open_display(display_name);
  if (!display) return false;
  auto found = wait_for_window(display.get(), title);
  if (!found) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = found->first;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  // Format 32 makes data.l hold the protocol atom in l[0] and the timestamp in l[1].
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the window itself with no event mask, so it reaches that window's owner; XFlush pushes
  // it out before the connection closes on return.
  XSendEvent(display.get(), found->first, False, NoEventMask, &event);
  XFlush(display.get());
  return true;
}

}  // namespace tavrino::testing
