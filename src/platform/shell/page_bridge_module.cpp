// The page bridge, loaded by WebKit into the web process that shows our page. It gives the
// injected transport one call function that writes a call straight from the page's typed arrays
// into a socket to the shell and hands answers back as they arrive: bytes are read straight
// into the Uint8Array the page receives. WebKit's own message paths turn typed arrays into
// objects of numbers or copy a request body several times over, which made a recording of
// hundreds of megabytes take minutes.
//
// Everything here runs on the web process's main thread, except the sending of large calls.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/huge_pages.h"
#include "platform/shell/answer_outline.h"
#include "platform/shell/page_bridge_frames.h"

namespace {

using namespace tavrino::platform::bridge;

constexpr const char* kInvalidMessageText = "Ungültige Nachricht der Seite.";
constexpr const char* kBridgeLostText = "Die Verbindung zum Programm ist unterbrochen.";

// A call larger than this (a saved workspace) is sent by a thread of its own: the page's main
// thread would otherwise wait until the shell has read all of it. Smaller calls go at once,
// without a thread switch, when nothing is queued before them.
constexpr std::size_t kQueuedEnvelopeBytes = 1 << 20;

// A piece of an envelope in the module's memory, wiped when its last holder lets go: it may
// hold a password or clinical text.
class Piece {
 public:
  Piece(gchar* data, std::size_t size) : data_(data), size_(size) {}
  // A part of `whole`, which stays as long as its parts do.
  Piece(std::shared_ptr<const Piece> whole, std::size_t offset, std::size_t size)
      : data_(whole->data() + offset), size_(size), whole_(std::move(whole)) {}
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
  ~Piece() {
    if (whole_ != nullptr) return;
    std::memset(data_, 0, size_);
    g_free(data_);
  }
  gchar* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  gchar* data_;
  std::size_t size_;
  std::shared_ptr<const Piece> whole_;
};
using PiecePtr = std::shared_ptr<const Piece>;

// Answers longer than this (a loaded workspace) are kept here rather than made a page string:
// the page asks for their outline (answer_outline.h), whose entries and long values stay kept
// as parts of the answer, or for the whole text, and lets the whole go once it has what it
// needs.
constexpr std::size_t kKeptAnswerBytes = 1 << 20;

// A page string as UTF-8 in a piece of its own size.
PiecePtr piece_of(JSCValue* text) {
  gchar* data = jsc_value_to_string(text);
  const std::size_t size = std::strlen(data);
  // The conversion reserves room for the largest possible text; only what it holds stays.
  data = static_cast<gchar*>(g_realloc(data, size + 1));
  return std::make_shared<const Piece>(data, size);
}

// Sends queued envelopes (calls without byte arguments) in their order on a duplicate of the
// bridge's socket, each from its pieces, which it lets go of once sent.
class Sender {
 public:
  explicit Sender(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Sender() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);  // a send under way ends
    thread_.join();
    close(fd_);
  }

  void queue(std::uint32_t id, std::vector<PiecePtr> pieces, std::uint32_t size) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({id, std::move(pieces), size});
    }
    wake_.notify_one();
  }

  bool idle() {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !sending_;
  }

  // Until everything queued is sent: a call with byte arguments goes from the main thread,
  // after the calls before it.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [&] { return stopping_ || (queue_.empty() && !sending_); });
  }

 private:
  struct Queued {
    std::uint32_t id;
    std::vector<PiecePtr> pieces;
    std::uint32_t size;
  };

  void run() {
    for (;;) {
      Queued queued{};
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        queued = std::move(queue_.front());
        queue_.pop_front();
        sending_ = true;
      }
      std::uint32_t head[2] = {queued.id, queued.size};
      std::uint32_t count = 0;
      std::vector<iovec> frame;
      frame.reserve(queued.pieces.size() + 2);
      frame.push_back({head, sizeof head});
      for (const PiecePtr& piece : queued.pieces) {
        if (piece->size() > 0) frame.push_back({piece->data(), piece->size()});
      }
      frame.push_back({&count, sizeof count});
      // A failed send ends the connection for the main thread too: it reads the end of the
      // stream and fails every call in flight.
      if (!send_all(fd_, frame.data(), frame.size())) ::shutdown(fd_, SHUT_RDWR);
      queued.pieces.clear();
      {
        std::lock_guard lock(mutex_);
        sending_ = false;
      }
      drained_.notify_all();
    }
    drained_.notify_all();
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Queued> queue_;
  bool sending_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

struct Bridge {
  WebKitWebPage* page = nullptr;
  int fd = -1;
  // Until the shell has answered with the socket, calls wait here as whole frames.
  bool connecting = true;
  std::vector<std::string> waiting;
  guint watch = 0;
  std::unique_ptr<Sender> sender;
  std::uint32_t next_id = 1;
  // The settle functions of calls in flight, by call id.
  std::unordered_map<std::uint32_t, JSCValue*> pending;
  // The page's function for events, set by the transport of the current document.
  JSCValue* events = nullptr;
  // Texts the current document keeps here to send again and again (the entries of a stored
  // workspace), by the number the page knows them by; numbers are never given twice.
  std::unordered_map<std::uint32_t, PiecePtr> kept;
  std::uint32_t next_kept = 1;
  // The answer being read: its header, then its payload, as text (or for nobody) into
  // `payload`, as bytes straight into the page's own array `bytes`.
  AnswerHeader header{};
  std::size_t header_have = 0;
  std::uint8_t* payload = nullptr;
  JSCValue* bytes = nullptr;
  std::size_t payload_have = 0;

  void reset_answer() {
    if (payload != nullptr) std::memset(payload, 0, payload_have);
    g_free(payload);
    payload = nullptr;
    if (bytes != nullptr) g_object_unref(bytes);
    bytes = nullptr;
    header_have = payload_have = 0;
  }
};

void forget_pending(Bridge& bridge) {
  for (auto& [id, settle] : bridge.pending) g_object_unref(settle);
  bridge.pending.clear();
  if (bridge.events != nullptr) g_object_unref(bridge.events);
  bridge.events = nullptr;
  bridge.kept.clear();
}

// Answer texts may hold a recovery key or a workspace: our copy is wiped once the script
// engine has made its own.
void wipe_and_free(gpointer data, std::size_t size) {
  if (data != nullptr) std::memset(data, 0, size);
  g_free(data);
}

void wipe_frame(std::string& frame) {
  std::memset(frame.data(), 0, frame.size());
  frame.clear();
}

// `kept`: the number under which the answer's text is kept, or 0.
void settle(JSCValue* settle, std::uint32_t kind, JSCValue* value, std::uint32_t kept = 0) {
  JSCContext* context = jsc_value_get_context(settle);
  JSCValue* result = jsc_value_function_call(settle, G_TYPE_UINT, kind, JSC_TYPE_VALUE, value,
                                             G_TYPE_UINT, kept, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
  if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
}

// A text answer for a call that never reached the shell.
void settle_with_error(JSCValue* function, const char* text) {
  JSCContext* context = jsc_value_get_context(function);
  JSCValue* message = jsc_value_new_string(context, text);
  JSCValue* error = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(error, "error", message);
  gchar* json = jsc_value_to_json(error, 0);
  JSCValue* answer = jsc_value_new_string(context, json);
  settle(function, kAnswerText, answer);
  g_free(json);
  g_object_unref(answer);
  g_object_unref(error);
  g_object_unref(message);
}

void close_bridge(Bridge& bridge) {
  if (bridge.watch != 0) g_source_remove(bridge.watch);
  bridge.watch = 0;
  bridge.sender.reset();
  if (bridge.fd >= 0) close(bridge.fd);
  bridge.fd = -1;
  bridge.connecting = false;
  for (auto& frame : bridge.waiting) wipe_frame(frame);
  bridge.waiting.clear();
  bridge.reset_answer();
  auto pending = std::move(bridge.pending);
  bridge.pending.clear();
  for (auto& [id, function] : pending) {
    settle_with_error(function, kBridgeLostText);
    g_object_unref(function);
  }
}

// Where the payload of the answer whose header just arrived goes. Bytes for a caller whose
// document still exists go into an array of the page, which WebKit's process may not get
// from outside memory; everything else into our own buffer.
bool prepare_payload(Bridge& bridge) {
  if (bridge.header.size > kMaxAnswerBytes) return false;
  auto found = bridge.pending.find(bridge.header.id);
  if (bridge.header.kind == kAnswerBytes && found != bridge.pending.end()) {
    JSCContext* context = jsc_value_get_context(found->second);
    bridge.bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bridge.header.size);
    return bridge.bytes != nullptr;
  }
  // One more byte, so that an empty payload still has an address.
  bridge.payload = static_cast<std::uint8_t*>(g_try_malloc(bridge.header.size + 1));
  tavrino::advise_huge_pages(bridge.payload, bridge.header.size);
  tavrino::touch_fresh_memory(bridge.payload, bridge.header.size);
  return bridge.payload != nullptr;
}

// Where the next payload bytes go. The page array's address is asked anew each time: it may
// change whenever the script engine has run.
std::uint8_t* payload_at(Bridge& bridge) {
  std::uint8_t* base = bridge.payload;
  if (bridge.bytes != nullptr) {
    base = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(bridge.bytes, nullptr));
  }
  return base + bridge.payload_have;
}

// A page string of text that stays ours; the engine makes its own copy at once.
JSCValue* page_text_of(JSCContext* context, const char* data, std::size_t size) {
  GBytes* text = g_bytes_new_static(data, size);
  JSCValue* value = jsc_value_new_string_from_bytes(context, text);
  g_bytes_unref(text);
  return value;
}

// A page string from our payload, which is wiped and freed once the engine has its copy.
JSCValue* page_text(JSCContext* context, std::uint8_t* payload, std::size_t size) {
  struct Held {
    std::uint8_t* data;
    std::size_t size;
  };
  auto* held = new Held{payload, size};
  GBytes* text = g_bytes_new_with_free_func(
      payload, size,
      [](gpointer data) {
        auto* h = static_cast<Held*>(data);
        wipe_and_free(h->data, h->size);
        delete h;
      },
      held);
  JSCValue* value = jsc_value_new_string_from_bytes(context, text);
  g_bytes_unref(text);
  return value;
}

// An event: to the listeners' function of the current document, if it has one.
void deliver_event(Bridge& bridge, std::uint8_t* payload, std::size_t size) {
  if (bridge.events == nullptr) return wipe_and_free(payload, size);
  JSCValue* function = JSC_VALUE(g_object_ref(bridge.events));
  JSCContext* context = jsc_value_get_context(function);
  JSCValue* text = page_text(context, payload, size);
  JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
  if (jsc_context_get_exception(context) != nullptr) jsc_context_clear_exception(context);
  g_object_unref(text);
  g_object_unref(function);
}

// The answer just completed: to its caller, if the caller's document still exists.
void deliver(Bridge& bridge) {
  const AnswerHeader header = bridge.header;
  std::uint8_t* payload = std::exchange(bridge.payload, nullptr);
  JSCValue* bytes = std::exchange(bridge.bytes, nullptr);
  bridge.reset_answer();
  if (header.kind == kAnswerEvent) return deliver_event(bridge, payload, header.size);
  auto found = bridge.pending.find(header.id);
  if (found == bridge.pending.end()) {
    wipe_and_free(payload, header.size);
    if (bytes != nullptr) g_object_unref(bytes);
    return;
  }
  JSCValue* function = found->second;
  bridge.pending.erase(found);
  JSCValue* value = bytes;
  std::uint32_t kept = 0;
  if (value != nullptr) {
    g_free(payload);
  } else if (header.size > kKeptAnswerBytes && header.kind == kAnswerText &&
             bridge.next_kept < UINT32_MAX) {
    // No page string yet: the caller asks for the outline or the whole text by the number.
    kept = bridge.next_kept++;
    bridge.kept.emplace(
        kept, std::make_shared<const Piece>(reinterpret_cast<gchar*>(payload), header.size));
    value = jsc_value_new_null(jsc_value_get_context(function));
  } else {
    value = page_text(jsc_value_get_context(function), payload, header.size);
  }
  settle(function, header.kind, value, kept);
  g_object_unref(value);
  g_object_unref(function);
}

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  for (;;) {
    // An answer's caller may have closed the connection meanwhile.
    if (bridge.fd != fd) return G_SOURCE_REMOVE;
    ssize_t got;
    if (bridge.header_have < sizeof(AnswerHeader)) {
      got = recv(fd, reinterpret_cast<char*>(&bridge.header) + bridge.header_have,
                 sizeof(AnswerHeader) - bridge.header_have, MSG_DONTWAIT);
      if (got > 0) {
        bridge.header_have += static_cast<std::size_t>(got);
        if (bridge.header_have == sizeof(AnswerHeader)) {
          if (!prepare_payload(bridge)) break;
          if (bridge.header.size == 0) deliver(bridge);
        }
        continue;
      }
    } else {
      got = recv(fd, payload_at(bridge), bridge.header.size - bridge.payload_have, MSG_DONTWAIT);
      if (got > 0) {
        bridge.payload_have += static_cast<std::size_t>(got);
        if (bridge.payload_have == bridge.header.size) deliver(bridge);
        continue;
      }
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    break;  // the shell is gone
  }
  bridge.watch = 0;  // this source ends with the return below
  close_bridge(bridge);
  return G_SOURCE_REMOVE;
}

// Sends the frames that waited for the connection, in their order.
void send_waiting(Bridge& bridge) {
  auto waiting = std::move(bridge.waiting);
  bridge.waiting.clear();
  bool sent = true;
  for (auto& frame : waiting) {
    iovec part{frame.data(), frame.size()};
    sent = sent && send_all(bridge.fd, &part, 1);
    wipe_frame(frame);  // may hold a password
  }
  if (!sent) close_bridge(bridge);
}

// The number a page value names a kept text by, when it is one.
std::optional<std::uint32_t> kept_number(JSCValue* value) {
  if (!jsc_value_is_number(value)) return std::nullopt;
  const double number = jsc_value_to_double(value);
  if (!(number >= 1 && number <= UINT32_MAX) || number != std::floor(number)) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// The kept text a page value names, or null.
PiecePtr kept_text(const Bridge& bridge, JSCValue* value) {
  auto number = kept_number(value);
  if (!number) return nullptr;
  auto found = bridge.kept.find(*number);
  return found != bridge.kept.end() ? found->second : nullptr;
}

// The envelope's pieces: a string is written out now; an array holds strings and the numbers
// of kept texts, in their order. Empty when the array names a text that is not kept or the
// whole would be too large to describe.
std::optional<std::vector<PiecePtr>> envelope_pieces(Bridge& bridge, JSCValue* envelope,
                                                     std::size_t& size) {
  size = 0;
  if (jsc_value_is_string(envelope)) {
    PiecePtr piece = piece_of(envelope);
    size = piece->size();
    return std::vector<PiecePtr>{std::move(piece)};
  }
  JSCValue* length_value = jsc_value_object_get_property(envelope, "length");
  const double length = jsc_value_to_double(length_value);
  g_object_unref(length_value);
  if (!(length >= 0 && length <= UINT32_MAX)) return std::nullopt;
  std::vector<PiecePtr> pieces;
  pieces.reserve(static_cast<std::size_t>(length));
  for (guint i = 0; i < static_cast<guint>(length); ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(envelope, i);
    PiecePtr piece;
    if (jsc_value_is_string(item)) {
      piece = piece_of(item);
    } else {
      piece = kept_text(bridge, item);
    }
    g_object_unref(item);
    if (piece == nullptr) return std::nullopt;
    size += piece->size();
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The parts of the kept text `whole` between the given positions, counted as the page counts
// them (UTF-16 code units): [start, end) pairs in ascending order. A pair out of order, past
// the end or not on a character's boundary gets no part (null).
JSCValue* keep_parts(Bridge& bridge, JSCContext* context, const PiecePtr& whole,
                     JSCValue* positions) {
  gsize count = 0;
  const auto* at =
      static_cast<const std::uint32_t*>(jsc_value_typed_array_get_data(positions, &count));
  GPtrArray* numbers = g_ptr_array_new_with_free_func(g_object_unref);
  const auto* text = reinterpret_cast<const std::uint8_t*>(whole->data());
  const std::size_t size = whole->size();
  std::size_t byte = 0;    // where the walk through the text stands
  std::uint64_t unit = 0;  // the same position in code units
  // Walks to `target` code units; false when it is past the end or inside a character.
  auto walk_to = [&](std::uint64_t target) {
    while (unit < target && byte < size) {
      const std::uint8_t lead = text[byte];
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      byte += length;
      unit += length == 4 ? 2 : 1;
    }
    return unit == target && byte <= size;
  };
  for (gsize i = 0; i + 1 < count; i += 2) {
    const std::uint32_t start = at[i];
    const std::uint32_t end = at[i + 1];
    JSCValue* number = nullptr;
    if (start >= unit && end >= start && walk_to(start)) {
      const std::size_t from = byte;
      if (walk_to(end) && bridge.next_kept < UINT32_MAX) {
        const std::uint32_t kept = bridge.next_kept++;
        bridge.kept.emplace(kept, std::make_shared<const Piece>(whole, from, byte - from));
        number = jsc_value_new_number(context, kept);
      }
    }
    g_ptr_array_add(numbers, number != nullptr ? number : jsc_value_new_null(context));
  }
  JSCValue* array = jsc_value_new_array_from_garray(context, numbers);
  g_ptr_array_unref(numbers);
  return array;
}

// The outline of a kept answer (answer_outline.h) as a page string, its entries and long
// values kept as parts of it; null when it has none.
JSCValue* outline_of(Bridge& bridge, JSCContext* context, const PiecePtr& whole) {
  std::vector<std::uint32_t> made;
  auto outline = outline_answer(
      {whole->data(), whole->size()}, [&](std::size_t offset, std::size_t size) -> std::uint32_t {
        if (bridge.next_kept == UINT32_MAX) return 0;
        const std::uint32_t number = bridge.next_kept++;
        bridge.kept.emplace(number, std::make_shared<const Piece>(whole, offset, size));
        made.push_back(number);
        return number;
      });
  if (!outline) {
    for (std::uint32_t number : made) bridge.kept.erase(number);
    return jsc_value_new_null(context);
  }
  // The outline wipes its own memory.
  return page_text_of(context, outline->data(), outline->size());
}

// call(envelope, settle, key, bytes, key, bytes, ...): sends the call; settle(kind, value) is
// called once with the answer's text or bytes, or with an error text when the connection is
// gone. The envelope is the JSON text of the call without its byte arguments, or an array of
// its pieces: strings and the numbers of kept texts; each bytes is a Uint8Array.
// call(text) keeps `text` here for the current document and answers its number; call(number)
// lets the kept text of that number go; call(number, positions) keeps parts of it
// (keep_parts); call(number, "text") answers the kept text as a page string and
// call(number, "outline") the outline of a kept answer (outline_of), null for a number
// nobody keeps. A text answer over kKeptAnswerBytes is kept instead of being made a page
// string: settle gets null and its number as a third argument (0 for every other answer).
// call(onEvent) sets the function that receives each event's JSON text. There is no other way to
// the shell: a call the bridge cannot carry fails.
JSCValue* call(GPtrArray* args, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  JSCContext* context = jsc_context_get_current();
  if (args->len == 1) {
    auto* only = static_cast<JSCValue*>(args->pdata[0]);
    if (jsc_value_is_function(only)) {
      if (bridge.events != nullptr) g_object_unref(bridge.events);
      bridge.events = JSC_VALUE(g_object_ref(only));
      return jsc_value_new_boolean(context, TRUE);
    }
    if (jsc_value_is_string(only)) {
      PiecePtr piece = piece_of(only);
      if (piece->size() > kMaxEnvelopeBytes || bridge.next_kept == UINT32_MAX) {
        return jsc_value_new_null(context);
      }
      const std::uint32_t number = bridge.next_kept++;
      bridge.kept.emplace(number, std::move(piece));
      return jsc_value_new_number(context, number);
    }
    if (jsc_value_is_number(only)) {
      if (auto number = kept_number(only)) bridge.kept.erase(*number);
      return jsc_value_new_boolean(context, TRUE);
    }
  }
  if (args->len == 2 && jsc_value_is_number(static_cast<JSCValue*>(args->pdata[0])) &&
      jsc_value_is_string(static_cast<JSCValue*>(args->pdata[1]))) {
    const PiecePtr whole = kept_text(bridge, static_cast<JSCValue*>(args->pdata[0]));
    gchar* way = jsc_value_to_string(static_cast<JSCValue*>(args->pdata[1]));
    const std::string_view asked(way);
    JSCValue* answer = whole == nullptr     ? jsc_value_new_null(context)
                       : asked == "text"    ? page_text_of(context, whole->data(), whole->size())
                       : asked == "outline" ? outline_of(bridge, context, whole)
                                            : jsc_value_new_null(context);
    g_free(way);
    return answer;
  }
  if (args->len == 2 && jsc_value_is_number(static_cast<JSCValue*>(args->pdata[0])) &&
      jsc_value_is_typed_array(static_cast<JSCValue*>(args->pdata[1])) &&
      jsc_value_typed_array_get_type(static_cast<JSCValue*>(args->pdata[1])) ==
          JSC_TYPED_ARRAY_UINT32) {
    const PiecePtr whole = kept_text(bridge, static_cast<JSCValue*>(args->pdata[0]));
    if (whole == nullptr) return jsc_value_new_null(context);
    return keep_parts(bridge, context, whole, static_cast<JSCValue*>(args->pdata[1]));
  }
  if (args->len < 2 || args->len % 2 != 0 ||
      !(jsc_value_is_string(static_cast<JSCValue*>(args->pdata[0])) ||
        jsc_value_is_array(static_cast<JSCValue*>(args->pdata[0]))) ||
      !jsc_value_is_function(static_cast<JSCValue*>(args->pdata[1]))) {
    jsc_context_throw(context, "bridge call: (envelope, settle, key, bytes, ...)");
    return jsc_value_new_undefined(context);
  }
  auto* function = static_cast<JSCValue*>(args->pdata[1]);
  struct Part {
    std::string key;
    void* data;
    std::size_t size;
  };
  std::vector<Part> parts;
  for (guint i = 2; i < args->len; i += 2) {
    auto* key = static_cast<JSCValue*>(args->pdata[i]);
    auto* bytes = static_cast<JSCValue*>(args->pdata[i + 1]);
    if (!jsc_value_is_string(key) || !jsc_value_is_typed_array(bytes) ||
        jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
      jsc_context_throw(context, "bridge call: (envelope, settle, key, bytes, ...)");
      return jsc_value_new_undefined(context);
    }
    gchar* key_text = jsc_value_to_string(key);
    gsize length = 0;
    void* elements = jsc_value_typed_array_get_data(bytes, &length);
    parts.push_back({key_text, elements, length});
    g_free(key_text);
    // Sizes go as 32-bit numbers: a larger part could not even be described.
    if (length > kMaxPartBytes || parts.back().key.size() > UINT32_MAX) {
      settle_with_error(function, kInvalidMessageText);
      return jsc_value_new_boolean(context, TRUE);
    }
  }
  if (bridge.fd < 0 && !bridge.connecting) {
    settle_with_error(function, kBridgeLostText);
    return jsc_value_new_boolean(context, TRUE);
  }
  std::size_t envelope_length = 0;
  auto envelope = envelope_pieces(bridge, static_cast<JSCValue*>(args->pdata[0]), envelope_length);
  if (!envelope || envelope_length > UINT32_MAX) {
    settle_with_error(function, kInvalidMessageText);
    return jsc_value_new_boolean(context, TRUE);
  }
  const std::uint32_t id = bridge.next_id++;
  const auto envelope_size = static_cast<std::uint32_t>(envelope_length);
  const auto count = static_cast<std::uint32_t>(parts.size());
  std::vector<std::uint32_t> numbers;  // the sizes, kept in place while they are sent
  numbers.reserve(3 + 2 * parts.size());
  std::vector<iovec> frame;
  auto number = [&](std::uint32_t value) {
    numbers.push_back(value);
    frame.push_back({&numbers.back(), sizeof(std::uint32_t)});
  };
  number(id);
  number(envelope_size);
  for (const PiecePtr& piece : *envelope) {
    if (piece->size() > 0) frame.push_back({piece->data(), piece->size()});
  }
  number(count);
  for (auto& part : parts) {
    number(static_cast<std::uint32_t>(part.key.size()));
    frame.push_back({part.key.data(), part.key.size()});
    number(static_cast<std::uint32_t>(part.size));
    if (part.size > 0) frame.push_back({part.data, part.size});
  }
  bool sent = true;
  if (bridge.fd >= 0 && parts.empty() && bridge.sender != nullptr &&
      (envelope_size > kQueuedEnvelopeBytes || !bridge.sender->idle())) {
    bridge.sender->queue(id, std::move(*envelope), envelope_size);
  } else if (bridge.fd >= 0) {
    if (bridge.sender != nullptr) bridge.sender->wait_idle();
    sent = send_all(bridge.fd, frame.data(), frame.size());
  } else {
    // Still connecting (the first calls of a new web process): kept whole until the socket
    // arrives. These are small calls of the page's start.
    std::string whole;
    for (const iovec& piece : frame)
      whole.append(static_cast<char*>(piece.iov_base), piece.iov_len);
    bridge.waiting.push_back(std::move(whole));
  }
  if (!sent) {
    close_bridge(bridge);
    settle_with_error(function, kBridgeLostText);
    return jsc_value_new_boolean(context, TRUE);
  }
  bridge.pending.emplace(id, JSC_VALUE(g_object_ref(function)));
  return jsc_value_new_boolean(context, TRUE);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GUnixFDList* fds = reply != nullptr ? webkit_user_message_get_fd_list(reply) : nullptr;
  if (fds != nullptr && g_unix_fd_list_get_length(fds) == 1) {
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      bridge.fd = fd;
      bridge.connecting = false;
      const int sender_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (sender_fd >= 0) bridge.sender = std::make_unique<Sender>(sender_fd);
      // Answers come before the page's other work waiting in the loop: a caller reading a
      // recording piece by piece waits on each one.
      bridge.watch =
          g_unix_fd_add_full(G_PRIORITY_HIGH, fd, G_IO_IN, on_readable, &bridge, nullptr);
      send_waiting(bridge);
    }
  }
  if (reply != nullptr) g_object_unref(reply);
  // No socket: every call waiting and every later one fails with the lost-connection text.
  if (bridge.fd < 0) close_bridge(bridge);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  if (page != bridge.page || !webkit_frame_is_main_frame(frame)) return;
  // A new document: the old one's calls have nobody to answer.
  forget_pending(bridge);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(call), &bridge,
                                                       nullptr, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kGlobalName, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  // Lives as long as the web process: pages of our window are not closed before it ends.
  auto* bridge = new Bridge;
  bridge->page = page;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), bridge);
  WebKitUserMessage* message = webkit_user_message_new(kConnectMessage, nullptr);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_connected, bridge);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
