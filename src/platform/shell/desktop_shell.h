#pragma once
// The desktop shell on Linux: one GTK window whose WebKit view shows the page from the
// program's compressed assets, the page's call transport and the events to the page.
//
// Threads: build(), run() and the call handler run on the main thread; emit() and the
// replies of calls may come from any thread and reach the page through the GTK main loop.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_args.h"
#include "core/result.h"

namespace tavrino::platform {

// One page file as compiled into the program: Brotli bytes, served decompressed.
struct PageAsset {
  std::string_view key;  // "/index.html"
  std::string_view content_type;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t decompressed_size = 0;
};

struct WindowSettings {
  std::string label;
  std::string title;
  std::string content;  // the asset key the window opens, "/index.html"
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

struct ShellConfig {
  // The application identifier under which the session knows the running copy.
  std::string application_id;
  std::string product_name;
  std::string version;
  WindowSettings window;
  // Sent as a header with every page file.
  std::string content_security_policy;
  std::vector<PageAsset> assets;
  // Where the page's local storage lasts across starts, and the web view's cache.
  std::filesystem::path storage_folder;
  std::filesystem::path cache_folder;
};

// The one answer of a page call: the JSON text of the value, or one error text. Callable once,
// from any thread.
using CallReply = std::function<void(Result<std::string> answer)>;
// The value of a command whose value is bytes, sent to the page as bytes; its failures go
// through the CallReply. Callable once instead of the CallReply, from any thread.
using CallBytesReply = std::function<void(Result<std::vector<std::uint8_t>> answer)>;
// One command call of the page: its arguments as JSON object text plus the byte arguments that
// the page handed over as bytes.
struct PageCall {
  std::string name;
  std::string args_text;
  std::vector<BinaryArgument> binary;
  CallReply reply;
  CallBytesReply reply_bytes;
};
// `window` is the label of the sending window, or empty when the sending page is not the
// program's own content (so that no grant applies to it).
using CallHandler = std::function<void(std::string_view window, PageCall call)>;
// Whether a window's page may listen to events.
using ListenPermission = std::function<bool(std::string_view window)>;

// Decompresses one page file; fails when the stored bytes are damaged.
Result<std::string> decompress_asset(const PageAsset& asset);

// Runs `task` on the GTK main thread: at once when called there inside the loop, else queued.
void run_on_main_thread(std::function<void()> task);

class DesktopShell {
 public:
  // Opens the display and prepares the web context (asset scheme, storage, transport). Fails
  // with the cause, for example when there is no display.
  static Result<std::unique_ptr<DesktopShell>> build(ShellConfig config, CallHandler calls,
                                                     ListenPermission may_listen);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // Registers the application identifier with the session bus. When another copy already runs
  // under it, that copy is asked to present its window and this answers false: this copy
  // should end without touching anything. Without a session bus every copy answers true.
  Result<bool> claim_identifier();

  // Runs the event loop. Once it runs, creates the window and then calls `on_ready` before any
  // page call is served; an error of `on_ready` ends the loop and is answered here. Otherwise
  // returns when the last window has closed.
  Status run(std::function<Status()> on_ready);

  // Sends an event to every listener of the page; callable from any thread.
  void emit(std::string event, std::string payload_json);

  // While `active`, asks the session not to suspend the computer or idle it (blank, lock) on
  // the window's behalf; false releases. Repeated trues hold one request; a release without a
  // request does nothing; a request still held is released when the loop ends. Where the
  // session offers no such service nothing happens. Callable from any thread.
  void keep_awake(bool active);

  struct Impl;

 private:
  explicit DesktopShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrino::platform
