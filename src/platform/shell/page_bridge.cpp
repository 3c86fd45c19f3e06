#include "platform/shell/page_bridge.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/json_text.h"
#include "core/secret_bytes.h"
#include "platform/shell/page_bridge_frames.h"

namespace tavrino::platform {

using namespace bridge;

namespace {

// Room for a whole read-back piece (256 KiB) in the socket, so one answer is one write.
constexpr int kSocketBufferBytes = 1 << 20;
constexpr const char* kInvalidMessageText = "Ungültige Nachricht der Seite.";

struct Answer {
  AnswerHeader header{};
  std::string text;  // kind text: wiped once sent (a recovery key, a workspace)
  std::vector<std::uint8_t> bytes;
  std::size_t sent = 0;  // of the header and payload together

  static Answer of_text(std::uint32_t id, std::string text) {
    Answer answer{{id, kAnswerText, text.size()}, std::move(text), {}};
    return answer;
  }
  static Answer of_event(std::string text) {
    Answer answer{{0, kAnswerEvent, text.size()}, std::move(text), {}};
    return answer;
  }
  static Answer of_bytes(std::uint32_t id, std::vector<std::uint8_t> bytes) {
    Answer answer{{id, kAnswerBytes, bytes.size()}, {}, std::move(bytes)};
    return answer;
  }
  // What is still to send, as at most two pieces.
  int rest(iovec (&parts)[2]) {
    int count = 0;
    std::size_t skip = sent;
    auto add = [&](void* data, std::size_t size) {
      if (skip >= size) {
        skip -= size;
        return;
      }
      parts[count++] = {static_cast<char*>(data) + skip, size - skip};
      skip = 0;
    };
    add(&header, sizeof header);
    add(header.kind == kAnswerBytes ? static_cast<void*>(bytes.data()) : text.data(),
        static_cast<std::size_t>(header.size));
    return count;
  }
};

}  // namespace

struct PageBridge::State {
  UniqueFd fd;
  Deliver deliver;  // main thread only; empty once the bridge has ended
  AnswerLimits limits{};
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable room;  // the reader waits here while too much waits for the page
  std::deque<Answer> queue;
  std::uint64_t unread = 0;  // payload bytes of the answers queued or being written
  std::uint32_t running = 0;
  bool writing = false;  // the writer thread is sending, outside the lock
  bool ended = false;

  // Until the page has taken enough of what waits for it; false once the bridge has ended.
  bool wait_for_room() {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] {
      return ended || (unread <= limits.unread_bytes && running < limits.running_calls);
    });
    return !ended;
  }

  void started_call() {
    std::lock_guard lock(mutex);
    ++running;
  }

  void finished_call() {
    {
      std::lock_guard lock(mutex);
      --running;
    }
    room.notify_one();
  }

  void written(std::uint64_t size) {
    {
      std::lock_guard lock(mutex);
      unread -= size;
    }
    room.notify_one();
  }

  // Sends what the socket takes at once right here, the rest through the writer thread: a
  // page reading piece by piece waits on every answer, and a thread switch per answer shows.
  void send(Answer answer) {
    {
      std::lock_guard lock(mutex);
      if (!ended) {
        if (queue.empty() && !writing) {
          iovec parts[2];
          const int count = answer.rest(parts);
          msghdr message{};
          message.msg_iov = parts;
          message.msg_iovlen = static_cast<std::size_t>(count);
          const ssize_t sent = ::sendmsg(fd.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (sent > 0) answer.sent += static_cast<std::size_t>(sent);
          if (answer.rest(parts) == 0) {
            wipe_string(answer.text);
            return;
          }
        }
        unread += answer.header.size;
        queue.push_back(std::move(answer));
        wake.notify_one();
        return;
      }
    }
    wipe_string(answer.text);
  }

  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    wake.notify_all();
    room.notify_all();
    ::shutdown(fd.get(), SHUT_RDWR);
  }
};

namespace {

using State = PageBridge::State;

// The text of an answer, made from the value where it lies when its string has room for the
// wrapping: a loaded workspace is tens of megabytes, and a copy of it cost the unlock more
// than its decryption. The answer of setup_vault is the recovery key: no copy of ours
// outlives the reply.
std::string reply_text(Result<std::string> answer) {
  if (!answer) return answer_text(answer);
  std::string& value = answer.value();
  constexpr std::string_view head = "{\"ok\":";
  if (value.capacity() - value.size() >= head.size() + 1) {
    value.insert(0, head);  // within the capacity: the text moves, nothing is left behind
    value.push_back('}');
    return std::move(value);
  }
  std::string text = answer_text(answer);
  wipe_string(value);
  return text;
}

// One call taken: counted as running until its answer is queued, or until both replies are
// let go unanswered (a call dropped with the bridge).
struct Owed {
  std::shared_ptr<State> state;
  std::atomic<bool> answered{false};
  explicit Owed(std::shared_ptr<State> of) : state(std::move(of)) { state->started_call(); }
  Owed(const Owed&) = delete;
  Owed& operator=(const Owed&) = delete;
  ~Owed() {
    if (!answered) state->finished_call();
  }
  // The answer is queued before the call stops counting, so the reader never sees room that
  // the answer then takes.
  template <typename Send>
  void answer(Send&& send) {
    if (answered.exchange(true)) return;
    send();
    state->finished_call();
  }
};

std::pair<CallReply, CallBytesReply> replies(const std::shared_ptr<State>& state,
                                             std::uint32_t id) {
  auto owed = std::make_shared<Owed>(state);
  CallReply text = [owed, id](Result<std::string> answer) {
    owed->answer([&] { owed->state->send(Answer::of_text(id, reply_text(std::move(answer)))); });
  };
  CallBytesReply bytes = [owed, id](Result<std::vector<std::uint8_t>> answer) {
    if (!answer) return;
    owed->answer([&] { owed->state->send(Answer::of_bytes(id, std::move(answer).value())); });
  };
  return {std::move(text), std::move(bytes)};
}

// A call over a limit is refused on its own; only the end of the stream ends the bridge, so
// no bad call can move the page's later calls anywhere else.
void read_loop(std::shared_ptr<State> state) {
  FdSource in(state->fd.get());
  // Calls that wait meanwhile stay in the socket, whose buffer then stops the sender.
  while (state->wait_for_room()) {
    std::uint32_t id = 0;
    MessageParts parts;
    const FrameOutcome outcome = read_call_frame(in, id, parts);
    if (outcome == FrameOutcome::kEnded) break;
    if (outcome == FrameOutcome::kRefused) {
      state->send(Answer::of_text(id, answer_text(fail(kInvalidMessageText))));
      continue;
    }
    auto [reply, reply_bytes] = replies(state, id);
    run_on_main_thread([state, parts = std::move(parts), reply = std::move(reply),
                        reply_bytes = std::move(reply_bytes)]() mutable {
      if (state->deliver) return state->deliver(std::move(parts), reply, reply_bytes);
      wipe_string(parts.envelope);
    });
  }
  state->end();
}

void write_loop(std::shared_ptr<State> state) {
  for (;;) {
    Answer answer;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->ended || !state->queue.empty(); });
      if (state->ended) break;
      answer = std::move(state->queue.front());
      state->queue.pop_front();
      state->writing = true;
    }
    iovec parts[2];
    const bool sent =
        send_all(state->fd.get(), parts, static_cast<std::size_t>(answer.rest(parts)));
    wipe_string(answer.text);
    {
      std::lock_guard lock(state->mutex);
      state->writing = false;
    }
    state->written(answer.header.size);
    if (!sent) {
      state->end();
      break;
    }
  }
  std::lock_guard lock(state->mutex);
  for (auto& answer : state->queue) wipe_string(answer.text);
  state->queue.clear();
}

}  // namespace

std::string answer_text(const Result<std::string>& answer) {
  if (answer) {
    // Answers can be megabytes (a workspace): one allocation, one copy.
    std::string text;
    text.reserve(answer.value().size() + 7);
    text.append("{\"ok\":").append(answer.value()).push_back('}');
    return text;
  }
  return "{\"error\":" + json_string_text(answer.error()) + "}";
}

Result<std::pair<std::unique_ptr<PageBridge>, UniqueFd>> PageBridge::open(
    Deliver deliver, const AnswerLimits& limits) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return fail("socketpair: " + std::string(std::strerror(errno)));
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  for (int fd : ends) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
  }
  auto state = std::make_shared<State>();
  state->fd = std::move(ours);
  state->deliver = std::move(deliver);
  state->limits = limits;
  std::thread(read_loop, state).detach();
  std::thread(write_loop, state).detach();
  return std::pair{std::unique_ptr<PageBridge>(new PageBridge(std::move(state))),
                   std::move(theirs)};
}

void PageBridge::send_event(std::uint64_t handler, const std::string& message) {
  std::string text;
  text.reserve(message.size() + 40);
  text.append("{\"handler\":").append(std::to_string(handler)).append(",\"message\":");
  text.append(message).push_back('}');
  state_->send(Answer::of_event(std::move(text)));
}

PageBridge::~PageBridge() {
  state_->deliver = nullptr;
  state_->end();
}

}  // namespace tavrino::platform
