#include "platform/shell/page_transport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "core/command_args.h"
#include "core/json_text.h"

namespace tavrino::platform {
namespace {

constexpr const char* kChannelName = "tavrino";

// The page side of the transport. Every message is one JSON text {"cmd": NAME, "args": {...}};
// every reply is one JSON text {"ok": VALUE} or {"error": TEXT}. Byte arrays (Uint8Array,
// ArrayBuffer) at the top level of the arguments are written as arrays of numbers directly,
// which costs a fraction of JSON.stringify over an array of numbers of the same length.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  if (window.__TAVRINO_IPC__ || !window.webkit || !window.webkit.messageHandlers.tavrino) return;
  const channel = window.webkit.messageHandlers.tavrino;
  const callbacks = new Map();
  let nextCallbackId = 1;
  const errorText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  // Digits of every byte value, so that a recording of tens of megabytes is written as ASCII
  // into one buffer and decoded once: several times faster than Array.prototype.join, and
  // without an intermediate string per byte.
  const DIGITS = new Uint8Array(256 * 3);
  const DIGIT_COUNT = new Uint8Array(256);
  for (let v = 0; v < 256; v += 1) {
    const digits = String(v);
    DIGIT_COUNT[v] = digits.length;
    for (let k = 0; k < digits.length; k += 1) DIGITS[v * 3 + k] = digits.charCodeAt(k);
  }
  const bytesText = (bytes) => {
    const out = new Uint8Array(bytes.length * 4 + 2);  // at most 3 digits and a comma per byte
    let at = 0;
    out[at++] = 0x5b;  // [
    for (let i = 0; i < bytes.length; i += 1) {
      if (i !== 0) out[at++] = 0x2c;  // ,
      const v = bytes[i];
      const count = DIGIT_COUNT[v];
      out[at++] = DIGITS[v * 3];
      if (count > 1) out[at++] = DIGITS[v * 3 + 1];
      if (count > 2) out[at++] = DIGITS[v * 3 + 2];
    }
    out[at++] = 0x5d;  // ]
    return new TextDecoder().decode(out.subarray(0, at));
  };
  const valueText = (value) => {
    if (value instanceof Uint8Array) return bytesText(value);
    if (value instanceof ArrayBuffer) return bytesText(new Uint8Array(value));
    return JSON.stringify(value);
  };
  const argsText = (args) => {
    if (args === undefined || args === null) return '{}';
    if (typeof args !== 'object' || Array.isArray(args)) throw new TypeError('command arguments must be an object');
    const parts = [];
    for (const [key, value] of Object.entries(args)) {
      if (value === undefined || typeof value === 'function') continue;
      parts.push(JSON.stringify(key) + ':' + valueText(value));
    }
    return '{' + parts.join(',') + '}';
  };
  const send = (cmd, args) => {
    let message;
    try {
      message = '{"cmd":' + JSON.stringify(String(cmd)) + ',"args":' + argsText(args) + '}';
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return channel.postMessage(message).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
        return answer.ok;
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

std::string reply_text(const Result<std::string>& answer) {
  if (answer) {
    // Answers can be megabytes (a workspace, a recording): one allocation, one copy.
    std::string text;
    text.reserve(answer.value().size() + 7);
    text.append("{\"ok\":").append(answer.value()).push_back('}');
    return text;
  }
  return "{\"error\":" + json_string_text(answer.error()) + "}";
}

// A reply that may be answered from any thread; the WebKit objects are touched and released
// on the main thread only.
CallReply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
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
    run_on_main_thread([pending, text = reply_text(answer)] {
      JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->context);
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
  g_signal_connect(manager, "script-message-with-reply-received::tavrino", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannelName,
                                                                         nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

gboolean PageTransport::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  CallReply answer = make_reply(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) {
    answer(fail("Ungültige Nachricht der Seite."));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(message);
  std::string owned(text);
  g_free(text);
  static_cast<PageTransport*>(self)->handle(std::move(owned), std::move(answer));
  return TRUE;
}

void PageTransport::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has none of the old one's callbacks.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageTransport*>(self)->listeners_.clear();
}

void PageTransport::handle(std::string text, CallReply reply) {
  const std::string_view window =
      is_own_content_(view_) ? std::string_view(window_label_) : std::string_view();
  auto envelope = split_envelope(text);
  if (!envelope) return reply(envelope.failure());
  auto& [name, args_text] = *envelope;
  if (name == kListenCommand) return reply(listen(window, args_text));
  if (name == kUnlistenCommand) return reply(unlisten(window, args_text));
  calls_(window, std::move(name), std::move(args_text), std::move(reply));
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
