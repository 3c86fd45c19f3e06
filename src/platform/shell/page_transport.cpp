/*
 * Connects one web view's page to the back end over the bridge module's socket. attach injects the
 * page script and hooks two view signals. When the web process's module sends its connect message,
 * on_user_message opens a PageBridge and replies with the other end of its socket. Each call that
 * arrives goes through handle, which splits the envelope, serves listen and unlisten itself from
 * listeners_, and passes every other call to the call handler. emit and listens_to read
 * listeners_, which a committed load and detach both clear, and they do nothing until a bridge is
 * open.
 */
#include "platform/shell/page_transport.h"

#include <gio/gunixfdlist.h>

#include <cstring>
#include <memory>
#include <utility>

#include "core/command_args.h"
#include "core/json_text.h"
#include "core/secret_bytes.h"
#include "platform/shell/call_envelope.h"
#include "platform/shell/page_bridge_frames.h"

namespace tavrino::platform {
namespace {

// The page side of the transport: every call goes over the socket of the web process's bridge
// module (page_bridge_frames.h), bytes as bytes both ways, answers as the JSON text {"ok":
// VALUE} or {"error": TEXT}; events come back the same way. There is no other way in: WebKit's
// own message paths keep copies of passwords that nothing can wipe, so a page without the
// module can call nothing.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  // The web process's bridge module: taken away before any page code runs.
  const bridge = typeof window.__tavrinoBridge__ === 'function' ? window.__tavrinoBridge__ : null;
  delete window.__tavrinoBridge__;
  if (window.__TAVRINO_IPC__) return;
  const MISSING_BRIDGE = 'Die Verbindung zum Programm ist unterbrochen.';
  const callbacks = new Map();
  let nextCallbackId = 1;
  const errorText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  // The envelope without the byte arguments, and the byte arguments as [key, Uint8Array, ...].
  const split = (cmd, args) => {
    if (args === undefined || args === null) args = {};
    if (typeof args !== 'object' || Array.isArray(args)) throw new TypeError('command arguments must be an object');
    const plain = {};
    const parts = [];
    for (const [key, value] of Object.entries(args)) {
      if (value instanceof Uint8Array) parts.push(key, value);
      else if (value instanceof ArrayBuffer) parts.push(key, new Uint8Array(value));
      else plain[key] = value;
    }
    return { envelope: JSON.stringify({ cmd: String(cmd), args: plain }), parts };
  };
  const answerOf = (text, asText) => {
    if (asText && text.startsWith('{"ok":')) return text.slice(6, -1);
    const answer = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
    return answer.ok;
  };
  // `asText`: answers the value's JSON text instead of the value (the page parses it once and
  // keeps the text). Bytes go from the page's own typed arrays and come back as a Uint8Array
  // over the memory they were read into.
  const send = (cmd, args, asText = false, asKept = false, asOutline = false) => {
    if (bridge === null) return Promise.reject(MISSING_BRIDGE);
    let envelope;
    let parts;
    try {
      ({ envelope, parts } = split(cmd, args));
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return sendEnvelope(envelope, parts, asText, asKept, asOutline);
  };
  // Arguments given as their JSON object text go into the envelope as they are; the back end
  // checks them like any other.
  const sendArgsText = (cmd, argsText) => {
    if (bridge === null) return Promise.reject(MISSING_BRIDGE);
    if (typeof argsText !== 'string') return Promise.reject('command arguments must be JSON text');
    return sendEnvelope(`{"cmd":${JSON.stringify(String(cmd))},"args":${argsText}}`, [], false);
  };
  // The same with the arguments' text in parts: strings, and the numbers of texts kept in the
  // module (keepText), which it sends from its own copy without the page writing them again.
  const sendArgsParts = (cmd, parts) => {
    if (bridge === null) return Promise.reject(MISSING_BRIDGE);
    if (!Array.isArray(parts) || !parts.every((part) => typeof part === 'string' || typeof part === 'number')) {
      return Promise.reject('command arguments must be JSON text');
    }
    return sendEnvelope([`{"cmd":${JSON.stringify(String(cmd))},"args":`, ...parts, '}'], [], false);
  };
  const keepText = (text) => {
    if (bridge === null || typeof text !== 'string') return null;
    const kept = bridge(text);
    return typeof kept === 'number' ? kept : null;
  };
  const releaseText = (kept) => {
    if (bridge !== null && typeof kept === 'number') bridge(kept);
  };
  // A kept text as a string, or null when nothing is kept under that number.
  const keptText = (kept) => {
    if (bridge === null || typeof kept !== 'number') return null;
    const text = bridge(kept, 'text');
    return typeof text === 'string' ? text : null;
  };
  // Keeps the parts of a kept answer (invokeKeptText) between [start, end) positions of its
  // value's text; answers their numbers (null for a part it could not keep), or null.
  const keepParts = (kept, ranges) => {
    if (bridge === null || kept === null || typeof kept !== 'object' || !Array.isArray(ranges)) return null;
    const positions = new Uint32Array(ranges.length);
    for (let i = 0; i < ranges.length; i += 1) positions[i] = ranges[i] + kept.offset;
    const numbers = bridge(kept.number, positions);
    return Array.isArray(numbers) ? numbers : null;
  };
  // The bridge keeps a long text answer (a loaded workspace) and names its number, without
  // making it a string: a caller asking `asOutline` gets { outline } (the outline's JSON text,
  // its long values kept apart) when the answer has one; a caller asking `asKept` gets
  // { text, kept: { number, offset } }, `offset` being where the value's text starts in the
  // kept answer; for every other caller the kept answer goes once it is a string.
  const OK_HEAD = '{"ok":';
  const sendEnvelope = (envelope, parts, asText, asKept = false, asOutline = false) =>
    new Promise((resolve, reject) => {
      const settle = (kind, value, kept) => {
        let keptBy = null;
        if (typeof kept === 'number' && kept > 0) {
          const outline = asOutline ? bridge(kept, 'outline') : null;
          if (typeof outline === 'string') {
            bridge(kept);
            resolve({ outline });
            return;
          }
          if (value === null) value = bridge(kept, 'text');
          if (asKept && typeof value === 'string' && value.startsWith(OK_HEAD)) keptBy = { number: kept, offset: OK_HEAD.length };
          else bridge(kept);
        }
        try {
          const answer = kind === 1 ? value : answerOf(value, asText);
          resolve(asKept ? { text: answer, kept: keptBy } : answer);
        } catch (error) {
          if (keptBy !== null) bridge(keptBy.number);
          reject(error);
        }
      };
      try {
        bridge(envelope, settle, ...parts);
      } catch (error) {
        reject(errorText(error));
      }
    });
  const transformCallback = (fn, once = false) => {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const dispatch = (id, event) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(event);
  };
  if (bridge !== null) {
    bridge((text) => {
      const { handler, message } = JSON.parse(text);
      dispatch(handler, message);
    });
  }
  Object.defineProperty(window, '__TAVRINO_IPC__', {
    value: Object.freeze({
      invoke: (cmd, args = {}) => send(cmd, args),
      invokeText: (cmd, args = {}) => send(cmd, args, true),
      invokeKeptText: (cmd, args = {}) => send(cmd, args, true, true),
      invokeOutlined: (cmd, args = {}) => send(cmd, args, true, true, true),
      invokeArgsText: (cmd, argsText) => sendArgsText(cmd, argsText),
      invokeArgsParts: (cmd, parts) => sendArgsParts(cmd, parts),
      keepText,
      keepParts,
      keptText,
      releaseText,
      transformCallback,
      listen: (event, target, callbackId) =>
        send('plugin:event|listen', { event, target: target ?? null, handler: callbackId }),
      unlisten: (event, listenerId) =>
        send('plugin:event|unlisten', { event, eventId: listenerId }).then(() => undefined),
    }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

}  // namespace

// Hands out the same script text that attach injects into the view.
const char* page_transport_script() { return kScript; }

// is_own_content decides whether calls from the view carry window_label_ or an empty window;
// may_listen gates listen and unlisten by that window.
PageTransport::PageTransport(std::string window_label, CallHandler calls,
                             ListenPermission may_listen,
                             std::function<bool(WebKitWebView*)> is_own_content)
    : window_label_(std::move(window_label)),
      calls_(std::move(calls)),
      may_listen_(std::move(may_listen)),
      is_own_content_(std::move(is_own_content)) {}

// The script is injected into the top frame at document start, so it can take
// window.__tavrinoBridge__ away before any page script runs. Both signal handlers get `this` as
// their data and compare or use view_, so view_ is set first.
void PageTransport::attach(WebKitWebView* view, WebKitUserContentManager* manager) {
  view_ = view;
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference to the script once it is added, so this reference can be
  // dropped.
  webkit_user_script_unref(script);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
}

PageTransport::~PageTransport() = default;

// With view_ null, handle fails every later call, and with bridge_ gone, listens_to answers false
// and emit sends nothing.
void PageTransport::detach() {
  view_ = nullptr;
  bridge_.reset();
  listeners_.clear();
}

// The bridge module of a (new) web process asks for its socket; a web process that ended
// takes its calls with it, and its successor gets a socket of its own.
gboolean PageTransport::on_user_message(WebKitWebView* view, WebKitUserMessage* message,
                                        gpointer self) {
  auto* transport = static_cast<PageTransport*>(self);
  // Returning FALSE leaves messages for another view, or with another name, to other handlers of
  // the signal.
  if (view != transport->view_ ||
      std::strcmp(webkit_user_message_get_name(message), bridge::kConnectMessage) != 0) {
    return FALSE;
  }
  // The old bridge goes before a new one is opened, so a failed open still leaves no socket of an
  // earlier web process in place.
  transport->bridge_.reset();
  // The callback holds a raw pointer to the transport and routes every call that arrives on the
  // new socket into handle.
  auto opened = PageBridge::open(
      [transport](MessageParts parts, CallReply reply, CallBytesReply reply_bytes) {
        transport->handle(std::move(parts), std::move(reply), std::move(reply_bytes));
      });
  if (!opened) {
    // No answer with a socket: the module fails the page's calls with its lost-connection text.
    g_warning("page bridge: %s", opened.error().c_str());
    // The reply carries no fd list, so the module gets no socket.
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(bridge::kConnectMessage, nullptr));
    return TRUE;
  }
  // `opened` holds the bridge this side keeps and the socket end that goes to the web process.
  auto& [bridge, theirs] = *opened;
  transport->bridge_ = std::move(bridge);
  GUnixFDList* fds = g_unix_fd_list_new();
  g_unix_fd_list_append(fds, theirs.get(), nullptr);  // a duplicate, sent with the reply
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(bridge::kConnectMessage, nullptr, fds));
  g_object_unref(fds);
  return TRUE;
}

// A new document's script numbers its callbacks from 1 again, so a listener kept from the old
// document would deliver its events to an unrelated callback of the new one.
void PageTransport::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has none of the old one's callbacks.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageTransport*>(self)->listeners_.clear();
}

// The envelope of a call that comes in after detach is wiped here, because it is neither parsed
// nor handed on.
void PageTransport::handle(MessageParts parts, CallReply reply, CallBytesReply reply_bytes) {
  if (view_ == nullptr) {
    wipe_string(parts.envelope);
    return reply(fail("Die Verbindung zum Programm ist unterbrochen."));
  }
  // Content that is not the transport's own is given an empty window, and the listen permission
  // and the call handler both judge the call by that window.
  const std::string_view window =
      is_own_content_(view_) ? std::string_view(window_label_) : std::string_view();
  // Any message may hold a password, whatever it names: what is not handed on is wiped here,
  // and the call handler wipes the arguments of a call it does not route.
  auto envelope = split_envelope(std::move(parts.envelope));
  // split_envelope has taken the envelope text by move, so a malformed envelope is left to it and
  // only its failure is answered.
  if (!envelope) return reply(envelope.failure());
  auto& [name, args_text] = *envelope;
  // The guard wipes args_text on every return path: after listen or unlisten, and after the move
  // into PageCall, when it acts on the moved-from string.
  struct Wiped {
    std::string& text;
    ~Wiped() { wipe_string(text); }
  } wiped{args_text};
  // The event commands are never routed to the call handler; the listeners they change live in
  // this transport.
  if (name == kListenCommand) return reply(listen(window, args_text));
  if (name == kUnlistenCommand) return reply(unlisten(window, args_text));
  calls_(window, PageCall{std::move(name), std::move(args_text), std::move(parts.binary),
                          std::move(reply), std::move(reply_bytes)});
}

// The permission is checked before the arguments are parsed, so a refused window never gets its
// text parsed. Each listen gets a fresh id, even for an event and handler already listening, and
// both entries then receive the event. The answer is the id's decimal text, which is also its JSON
// text: id 7 answers 7.
Result<std::string> PageTransport::listen(std::string_view window, const std::string& args_text) {
  if (!may_listen_(window))
    return fail(std::string("Command ") + kListenCommand + " not allowed by ACL");
  auto args = CommandArgs::parse(kListenCommand, args_text, true);
  if (!args) return args.failure();
  auto event = args->string("event");
  if (!event) return event.failure();
  auto handler = args->u64("handler");
  if (!handler) return handler.failure();
  const std::uint64_t id = next_listener_id_++;
  listeners_.push_back({id, std::move(*event), *handler});
  return std::to_string(id);
}

// Only an entry matching both the id and the event is removed. An id that matches nothing, or an
// id given with another event, still answers null.
Result<std::string> PageTransport::unlisten(std::string_view window, const std::string& args_text) {
  if (!may_listen_(window))
    return fail(std::string("Command ") + kUnlistenCommand + " not allowed by ACL");
  auto args = CommandArgs::parse(kUnlistenCommand, args_text, true);
  if (!args) return args.failure();
  auto event = args->string("event");
  if (!event) return event.failure();
  auto id = args->u64("eventId");
  if (!id) return id.failure();
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.event == *event; });
  return json_null_text();
}

// Listeners left over without an open bridge count for nothing, just as emit sends nothing without
// one.
bool PageTransport::listens_to(std::string_view event) const {
  return bridge_ && std::any_of(listeners_.begin(), listeners_.end(),
                                [&](const Listener& l) { return l.event == event; });
}

// The event name is made JSON string text once for all listeners, while payload_json goes in
// unchanged and has to be JSON text already. For event "saved", listener 3 and payload {} the text
// sent is {"event":"saved","id":3,"payload":{}}, addressed to the handler number that the page
// gave to listen.
void PageTransport::emit(const std::string& event, const std::string& payload_json) {
  if (!bridge_) return;
  const std::string event_text = json_string_text(event);
  for (const auto& listener : listeners_) {
    if (listener.event != event) continue;
    bridge_->send_event(listener.callback, "{\"event\":" + event_text +
                                               ",\"id\":" + std::to_string(listener.id) +
                                               ",\"payload\":" + payload_json + "}");
  }
}

}  // namespace tavrino::platform
