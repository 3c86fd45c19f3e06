#pragma once
// The page's call transport: the script injected at document start (window.__TAVRINO_IPC__),
// the socket to the web process's bridge module behind it (the one way in for page calls), and
// the event listeners of the page.
//
// Main thread only, except that the replies handed to the call handler may be called from
// any thread.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/desktop_shell.h"
#include "platform/shell/page_bridge.h"

namespace tavrino::platform {

inline constexpr const char* kListenCommand = "plugin:event|listen";
inline constexpr const char* kUnlistenCommand = "plugin:event|unlisten";

// The injected script, exposed for tests of the page side.
const char* page_transport_script();

class PageTransport {
 public:
  // `is_own_content` tells whether the view currently shows the program's own page; calls of
  // any other page reach the handler without a window label, so no grant applies to them.
  PageTransport(std::string window_label, CallHandler calls, ListenPermission may_listen,
                std::function<bool(WebKitWebView*)> is_own_content);
  ~PageTransport();
  PageTransport(const PageTransport&) = delete;
  PageTransport& operator=(const PageTransport&) = delete;

  // Injects the script into `manager` and serves the bridge module of the view's web process;
  // the view's new documents start without listeners.
  void attach(WebKitWebView* view, WebKitUserContentManager* manager);
  // The view is gone: no call is taken any more and the bridge is closed.
  void detach();
  // Calls every listener of `event` in the page with {event, id, payload}.
  void emit(const std::string& event, const std::string& payload_json);
  // Whether the page's current document listens to `event` (over a connected bridge).
  bool listens_to(std::string_view event) const;

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t callback;
  };

  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void handle(MessageParts parts, CallReply reply, CallBytesReply reply_bytes);
  Result<std::string> listen(std::string_view window, const std::string& args_text);
  Result<std::string> unlisten(std::string_view window, const std::string& args_text);

  std::string window_label_;
  CallHandler calls_;
  ListenPermission may_listen_;
  std::function<bool(WebKitWebView*)> is_own_content_;
  WebKitWebView* view_ = nullptr;
  // The socket to the web process's bridge module, once it has asked for it.
  std::unique_ptr<PageBridge> bridge_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_id_ = 1;
};

}  // namespace tavrino::platform
