#pragma once
// The shell's end of the socket to the page bridge module in the web process (frames in
// page_bridge_frames.h). A reader thread takes calls off the socket, bytes straight into the
// buffers the commands then own, and hands each to the main thread; a writer thread sends the
// answers, so that neither a slow page nor a large answer ever holds the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"
#include "platform/shell/desktop_shell.h"
#include "platform/shell/page_bridge_reader.h"

namespace tavrino::platform {

// The text the page receives for an answer: {"ok": VALUE} or {"error": TEXT}.
std::string answer_text(const Result<std::string>& answer);

// How much may wait for the page before the bridge takes no further call: a web process that
// stops reading answers (stalled, or not ours any more) would otherwise have the program hold
// every answer it keeps asking for, decrypted workspaces among them. Calls wait in the socket,
// and the bridge reads on once the page has read enough.
struct AnswerLimits {
  std::uint64_t unread_bytes;   // answers made and not yet taken by the page
  std::uint32_t running_calls;  // calls taken whose answers are still being made
};
// Room for a loaded workspace of several hundred megabytes waiting whole, and more calls at
// once than the page ever has running (downloads, a job, a recording).
inline constexpr AnswerLimits kAnswerLimits{std::uint64_t{512} << 20, 16};

class PageBridge {
 public:
  // Runs on the main thread for each call, with the replies that send its answer.
  using Deliver = std::function<void(MessageParts, CallReply, CallBytesReply)>;

  // A connected pair: the shell's end served by the new bridge, and the module's end to hand
  // over. Tests pass smaller limits.
  static Result<std::pair<std::unique_ptr<PageBridge>, UniqueFd>> open(
      Deliver deliver, const AnswerLimits& limits = kAnswerLimits);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;
  // Main thread. Ends the connection; calls still arriving are dropped and answers still
  // coming are not sent.
  ~PageBridge();

  // Sends an event frame (page_bridge_frames.h) to the page's listener `handler`; `message`
  // is the JSON text {"event", "id", "payload"}. Any thread.
  void send_event(std::uint64_t handler, const std::string& message);

  struct State;

 private:
  explicit PageBridge(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tavrino::platform
