#include "platform/shell/page_transport.h"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/command_args.h"
#include "core/json_text.h"
#include "core/secret_bytes.h"
#include "platform/shell/asset_scheme.h"
#include "platform/shell/page_bridge_frames.h"

namespace tavrino::platform {
namespace {

// The page side of the transport. Where the web process's bridge module is connected, every
// call goes over its socket (page_bridge_frames.h): bytes as bytes both ways, answers as the
// texts below. Without it, a call without bytes is one JSON text {"cmd": NAME, "args":
// {...}} on the reply-capable script channel, answered by the JSON text {"ok": VALUE} or
// {"error": TEXT}. A call with bytes either way (the channel would turn a typed array into an
// object of numbers) is one POST of its message to kCallPath of our own origin: length-prefixed
// parts (4 bytes, little endian, then the bytes), first the UTF-8 JSON text {"cmd": NAME, "args":
// {...}}, then a key and its bytes for each byte argument (a Uint8Array or ArrayBuffer at the top
// level of the arguments), which so cross without a text form. The answer is the bytes themselves
// (application/octet-stream) for a command whose value is bytes, else the JSON text {"ok": VALUE}
// or {"error": TEXT}.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  // The web process's bridge module, when loaded: taken away before any page code runs.
  const bridge = typeof window.__tavrinoBridge__ === 'function' ? window.__tavrinoBridge__ : null;
  delete window.__tavrinoBridge__;
  if (window.__TAVRINO_IPC__ || !window.webkit || !window.webkit.messageHandlers.tavrino) return;
  const channel = window.webkit.messageHandlers.tavrino;
  const CALL_URL = 'tavrino://localhost/.call';
  // Commands whose value is bytes.
  const BYTE_ANSWERS = new Set(['read_capturon']);
  const callbacks = new Map();
  let nextCallbackId = 1;
  const encoder = new TextEncoder();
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
  const callBody = (envelope, parts) => {
    const encoded = [encoder.encode(envelope)];
    for (let i = 0; i < parts.length; i += 2) encoded.push(encoder.encode(parts[i]), parts[i + 1]);
    let size = 0;
    for (const part of encoded) size += 4 + part.length;
    const body = new Uint8Array(size);
    const view = new DataView(body.buffer);
    let at = 0;
    for (const part of encoded) {
      view.setUint32(at, part.length, true);
      body.set(part, at + 4);
      at += 4 + part.length;
    }
    return body;
  };
  const answerOf = (text, asText) => {
    if (asText && text.startsWith('{"ok":')) return text.slice(6, -1);
    const answer = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
    return answer.ok;
  };
  // Through the bridge module's socket, when it is connected: bytes go from the page's own
  // typed arrays and come back as a Uint8Array over the memory they were read into. Answers
  // null when the bridge cannot take the call.
  const viaBridge = (envelope, parts, asText) => {
    if (bridge === null) return null;
    let settled;
    const answer = new Promise((resolve, reject) => { settled = { resolve, reject }; });
    const settle = (kind, value) => {
      try {
        settled.resolve(kind === 1 ? value : answerOf(value, asText));
      } catch (error) {
        settled.reject(error);
      }
    };
    return bridge(envelope, settle, ...parts) ? answer : null;
  };
  // `asText`: answers the value's JSON text instead of the value (the page parses it once and
  // keeps the text). Without the bridge, calls with bytes either way go to the call path; all
  // others are one text message on the script channel, whose reply arrives in one piece (the
  // call path streams an answer in small pieces, which costs a large workspace hundreds of
  // milliseconds).
  const send = (cmd, args, asText = false) => {
    let envelope;
    let parts;
    try {
      ({ envelope, parts } = split(cmd, args));
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return sendEnvelope(cmd, envelope, parts, asText);
  };
  // Arguments given as their JSON object text go into the envelope as they are; the back end
  // checks them like any other.
  const sendArgsText = (cmd, argsText) => {
    if (typeof argsText !== 'string') return Promise.reject('command arguments must be JSON text');
    return sendEnvelope(cmd, `{"cmd":${JSON.stringify(String(cmd))},"args":${argsText}}`, [], false);
  };
  const sendEnvelope = (cmd, envelope, parts, asText) => {
    const bridged = viaBridge(envelope, parts, asText);
    if (bridged !== null) return bridged;
    if (parts.length === 0 && !BYTE_ANSWERS.has(cmd)) {
      return channel.postMessage(envelope).then((reply) => answerOf(reply, asText), (error) => { throw errorText(error); });
    }
    return fetch(CALL_URL, { method: 'POST', body: callBody(envelope, parts), cache: 'no-store' }).then(
      async (response) => {
        if (response.headers.get('content-type') === 'application/octet-stream') {
          return new Uint8Array(await response.arrayBuffer());
        }
        return answerOf(await response.text(), asText);
      },
      (error) => { throw errorText(error); });
  };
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
  Object.defineProperty(window, '__TAVRINO_IPC__', {
    value: Object.freeze({
      invoke: (cmd, args = {}) => send(cmd, args),
      invokeText: (cmd, args = {}) => send(cmd, args, true),
      invokeArgsText: (cmd, argsText) => sendArgsText(cmd, argsText),
      transformCallback,
      listen: (event, target, callbackId) =>
        send('plugin:event|listen', { event, target: target ?? null, handler: callbackId }),
      unlisten: (event, listenerId) =>
        send('plugin:event|unlisten', { event, eventId: listenerId }).then(() => undefined),
      __dispatch: dispatch,
    }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

// The envelope exactly as the injected script writes it, {"cmd":"NAME","args":ARGS}, is taken
// apart in place: the arguments of store_audio run to hundreds of megabytes, and a copy of
// them would double the peak. ARGS is checked in full by the router; anything else falls back
// to the general reader.
std::optional<std::pair<std::string, std::string>> split_own_envelope(std::string& text) {
  constexpr std::string_view head = "{\"cmd\":\"";
  constexpr std::string_view middle = "\",\"args\":";
  if (!text.starts_with(head) || !text.ends_with('}')) return std::nullopt;
  const std::size_t name_end = text.find('"', head.size());
  if (name_end == std::string::npos) return std::nullopt;
  std::string name = text.substr(head.size(), name_end - head.size());
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; })) {
    return std::nullopt;
  }
  if (std::string_view(text).substr(name_end, middle.size()) != middle) return std::nullopt;
  text.pop_back();
  text.erase(0, name_end + middle.size());
  return std::pair{std::move(name), std::move(text)};
}

Result<std::pair<std::string, std::string>> split_envelope(std::string& text) {
  if (auto own = split_own_envelope(text)) return std::move(*own);
  auto message = CommandArgs::parse("ipc", std::move(text));
  if (!message) return message.failure();
  auto name = message->string("cmd");
  if (!name) return name.failure();
  auto args = message->raw_value("args");
  return std::pair{std::move(*name), args ? std::string(*args) : std::string("{}")};
}

bool carries_secret(std::string_view name) {
  return name == "setup_vault" || name == "unlock_vault" || name == "unlock_with_recovery";
}

void wipe_spare_capacity(std::string& text) {
  const std::size_t size = text.size();
  text.resize(text.capacity());  // the spare room becomes part of the text, then zeros
  wipe_memory(text.data() + size, text.size() - size);
  text.resize(size);
}

constexpr const char* kInvalidMessageText = "Ungültige Nachricht der Seite.";
constexpr const char* kChannelName = "tavrino";

bool read_exact(GInputStream* in, void* out, std::size_t size) {
  if (size == 0) return true;  // an empty buffer may have no address, which the reader refuses
  gsize got = 0;
  return g_input_stream_read_all(in, out, size, &got, nullptr, nullptr) && got == size;
}

// The next part's length; nothing at the end of the body.
std::optional<std::uint32_t> read_length(GInputStream* in, bool& failed) {
  std::uint8_t b[4];
  gsize got = 0;
  if (!g_input_stream_read_all(in, b, 4, &got, nullptr, nullptr) || (got != 0 && got != 4)) {
    failed = true;
    return std::nullopt;
  }
  if (got == 0) return std::nullopt;
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
}

// One call's body, see kScript. Each byte argument is read straight into its own buffer, which
// the command then takes over.
Result<MessageParts> read_call(GInputStream* in) {
  MessageParts parts;
  bool failed = false;
  auto envelope = read_length(in, failed);
  if (!envelope) return fail(kInvalidMessageText);
  parts.envelope.resize(*envelope);
  if (!read_exact(in, parts.envelope.data(), parts.envelope.size()))
    return fail(kInvalidMessageText);
  while (auto key_length = read_length(in, failed)) {
    std::string key(*key_length, '\0');
    if (!read_exact(in, key.data(), key.size())) return fail(kInvalidMessageText);
    auto size = read_length(in, failed);
    if (!size || *size > bridge::kMaxPartBytes) return fail(kInvalidMessageText);
    std::vector<std::uint8_t> bytes(*size);
    if (!read_exact(in, bytes.data(), bytes.size())) return fail(kInvalidMessageText);
    parts.binary.push_back(BinaryArgument::own(std::move(key), std::move(bytes)));
  }
  if (failed) return fail(kInvalidMessageText);
  return parts;
}

// One call request, answered once from any thread, with text or with bytes; the WebKit objects
// are touched and released on the main thread only.
struct PendingCall {
  WebKitURISchemeRequest* request;
  std::atomic<bool> answered{false};

  // Main thread. `wipe`: the body is cleared before it is freed (a recovery key, a workspace).
  template <typename Bytes>
  void finish(Bytes body, const char* content_type, bool wipe) {
    const gsize size = body.size();
    auto* held = new Bytes(std::move(body));
    GDestroyNotify release =
        wipe ? GDestroyNotify([](gpointer data) {
          auto* bytes = static_cast<Bytes*>(data);
          wipe_memory(bytes->data(), bytes->size());
          delete bytes;
        })
             : GDestroyNotify([](gpointer data) { delete static_cast<Bytes*>(data); });
    GBytes* data = g_bytes_new_with_free_func(held->data(), size, release, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
#ifdef TAVRINO_TEST_BUILD
    // A test build may show the page from a development server on loopback, another origin;
    // only pages the shell lets into its view can call at all, and grants follow the page. A
    // release build shows only its own page, whose calls are same-origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
#endif
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(request);
  }
};

// A reply on the script channel, answered once from any thread.
CallReply channel_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>();
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(context));
  return [pending](Result<std::string> answer) {
    if (pending->answered.exchange(true)) return;
    std::string text = answer_text(answer);
    // The answer of setup_vault is the recovery key: no copy of ours outlives the reply.
    if (answer) wipe_string(answer.value());
    run_on_main_thread([pending, text = std::move(text)]() mutable {
      JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
      wipe_string(text);
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->context);
    });
  };
}

CallReply text_reply(std::shared_ptr<PendingCall> pending) {
  return [pending](Result<std::string> answer) {
    if (pending->answered.exchange(true)) return;
    std::string text = answer_text(answer);
    // The answer of setup_vault is the recovery key: no copy of ours outlives the reply.
    if (answer) wipe_string(answer.value());
    run_on_main_thread([pending, text = std::move(text)]() mutable {
      pending->finish(std::move(text), "application/json", true);
    });
  };
}

CallBytesReply bytes_reply(std::shared_ptr<PendingCall> pending) {
  return [pending](Result<std::vector<std::uint8_t>> answer) {
    if (!answer || pending->answered.exchange(true)) return;
    run_on_main_thread([pending, bytes = std::move(answer).value()]() mutable {
      pending->finish(std::move(bytes), "application/octet-stream", false);
    });
  };
}

}  // namespace

const char* page_transport_script() { return kScript; }

PageTransport::PageTransport(std::string window_label, CallHandler calls,
                             ListenPermission may_listen,
                             std::function<bool(WebKitWebView*)> is_own_content)
    : window_label_(std::move(window_label)),
      calls_(std::move(calls)),
      may_listen_(std::move(may_listen)),
      is_own_content_(std::move(is_own_content)) {}

void PageTransport::attach(WebKitWebView* view, WebKitUserContentManager* manager) {
  view_ = view;
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  AssetScheme::serve_calls([this](WebKitURISchemeRequest* request) { on_call(request); });
  g_signal_connect(manager, "script-message-with-reply-received::tavrino", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelName,
                                                                         nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
}

PageTransport::~PageTransport() = default;

// The bridge module of a (new) web process asks for its socket; a web process that ended
// takes its calls with it, and its successor gets a socket of its own.
gboolean PageTransport::on_user_message(WebKitWebView* view, WebKitUserMessage* message,
                                        gpointer self) {
  auto* transport = static_cast<PageTransport*>(self);
  if (view != transport->view_ ||
      std::strcmp(webkit_user_message_get_name(message), bridge::kConnectMessage) != 0) {
    return FALSE;
  }
  transport->bridge_.reset();
  auto opened = PageBridge::open(
      [transport](MessageParts parts, CallReply reply, CallBytesReply reply_bytes) {
        transport->handle(std::move(parts), std::move(reply), std::move(reply_bytes));
      });
  if (!opened) {
    // No answer with a socket: the page's calls keep to the script channel and the call path.
    g_warning("page bridge: %s", opened.error().c_str());
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(bridge::kConnectMessage, nullptr));
    return TRUE;
  }
  auto& [bridge, theirs] = *opened;
  transport->bridge_ = std::move(bridge);
  GUnixFDList* fds = g_unix_fd_list_new();
  g_unix_fd_list_append(fds, theirs.get(), nullptr);  // a duplicate, sent with the reply
  webkit_user_message_send_reply(
      message, webkit_user_message_new_with_fd_list(bridge::kConnectMessage, nullptr, fds));
  g_object_unref(fds);
  return TRUE;
}

gboolean PageTransport::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  CallReply answer = channel_reply(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) {
    answer(fail(kInvalidMessageText));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(message);
  MessageParts parts{text, {}};
  wipe_memory(text, parts.envelope.size());  // may hold a password
  g_free(text);
  // A byte answer has no place on this channel: the page asks for bytes on the call path.
  CallBytesReply no_bytes = [answer](Result<std::vector<std::uint8_t>>) {
    answer(fail(kInvalidMessageText));
  };
  static_cast<PageTransport*>(self)->handle(std::move(parts), answer, std::move(no_bytes));
  return TRUE;
}

void PageTransport::on_call(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingCall>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  CallReply answer = text_reply(pending);
  CallBytesReply answer_bytes = bytes_reply(pending);
  if (webkit_uri_scheme_request_get_web_view(request) != view_) {
    return answer(fail(kInvalidMessageText));
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return answer(fail(kInvalidMessageText));
  auto parts = read_call(body);
  g_object_unref(body);
  if (!parts) return answer(parts.failure());
  handle(std::move(*parts), std::move(answer), std::move(answer_bytes));
}

void PageTransport::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has none of the old one's callbacks.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageTransport*>(self)->listeners_.clear();
}

void PageTransport::handle(MessageParts parts, CallReply reply, CallBytesReply reply_bytes) {
  const std::string_view window =
      is_own_content_(view_) ? std::string_view(window_label_) : std::string_view();
  // The message may hold a password.
  struct Wiped {
    std::string& text;
    ~Wiped() { wipe_string(text); }
  } wiped{parts.envelope};
  auto envelope = split_envelope(parts.envelope);
  if (!envelope) return reply(envelope.failure());
  auto& [name, args_text] = *envelope;
  // Taking the envelope apart in place leaves its old tail behind the argument text.
  if (carries_secret(name)) wipe_spare_capacity(args_text);
  if (name == kListenCommand) return reply(listen(window, args_text));
  if (name == kUnlistenCommand) return reply(unlisten(window, args_text));
  calls_(window, PageCall{std::move(name), std::move(args_text), std::move(parts.binary),
                          std::move(reply), std::move(reply_bytes)});
}

Result<std::string> PageTransport::listen(std::string_view window, const std::string& args_text) {
  if (!may_listen_(window))
    return fail(std::string("Command ") + kListenCommand + " not allowed by ACL");
  auto args = CommandArgs::parse(kListenCommand, args_text);
  if (!args) return args.failure();
  auto event = args->string("event");
  if (!event) return event.failure();
  auto handler = args->u64("handler");
  if (!handler) return handler.failure();
  const std::uint64_t id = next_listener_id_++;
  listeners_.push_back({id, std::move(*event), *handler});
  return std::to_string(id);
}

Result<std::string> PageTransport::unlisten(std::string_view window, const std::string& args_text) {
  if (!may_listen_(window))
    return fail(std::string("Command ") + kUnlistenCommand + " not allowed by ACL");
  auto args = CommandArgs::parse(kUnlistenCommand, args_text);
  if (!args) return args.failure();
  auto event = args->string("event");
  if (!event) return event.failure();
  auto id = args->u64("eventId");
  if (!id) return id.failure();
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.event == *event; });
  return json_null_text();
}

void PageTransport::emit(const std::string& event, const std::string& payload_json) {
  if (!view_) return;
  std::string script;
  const std::string event_text = json_string_text(event);
  for (const auto& listener : listeners_) {
    if (listener.event != event) continue;
    script += "window.__TAVRINO_IPC__.__dispatch(" + std::to_string(listener.callback) +
              ",{\"event\":" + event_text + ",\"id\":" + std::to_string(listener.id) +
              ",\"payload\":" + payload_json + "});\n";
  }
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tavrino::platform
