#include "platform/shell/page_transport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/command_args.h"
#include "core/json_text.h"
#include "core/secret_bytes.h"

namespace tavrino::platform {
namespace {

constexpr const char* kChannelName = "tavrino";

// The page side of the transport. A message is an array: first the UTF-8 bytes of the JSON text
// {"cmd": NAME, "args": {...}}, then a key and its bytes for each byte argument (a Uint8Array or
// ArrayBuffer at the top level of the arguments), which so cross without a text form. A reply
// is a Uint8Array for a command whose value is bytes, else an ArrayBuffer holding the UTF-8 JSON
// text {"ok": VALUE} or {"error": TEXT}.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  if (window.__TAVRINO_IPC__ || !window.webkit || !window.webkit.messageHandlers.tavrino) return;
  const channel = window.webkit.messageHandlers.tavrino;
  const callbacks = new Map();
  let nextCallbackId = 1;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const errorText = (error) => (error && typeof error.message === 'string' ? error.message : String(error));
  // A message carries the whole buffer behind a view, so a piece of a larger buffer goes alone.
  const ownBytes = (value) => {
    const view = value instanceof ArrayBuffer ? new Uint8Array(value) : value;
    return view.byteOffset === 0 && view.byteLength === view.buffer.byteLength ? view : view.slice();
  };
  const message = (cmd, args) => {
    if (args === undefined || args === null) args = {};
    if (typeof args !== 'object' || Array.isArray(args)) throw new TypeError('command arguments must be an object');
    const plain = {};
    const parts = [null];
    for (const [key, value] of Object.entries(args)) {
      if (value instanceof Uint8Array || value instanceof ArrayBuffer) parts.push(key, ownBytes(value));
      else plain[key] = value;
    }
    parts[0] = encoder.encode(JSON.stringify({ cmd: String(cmd), args: plain }));
    return parts;
  };
  // `asText`: answers the value's JSON text instead of the value (the page parses it once and
  // keeps the text).
  const send = (cmd, args, asText = false) => {
    let parts;
    try {
      parts = message(cmd, args);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return channel.postMessage(parts).then(
      (reply) => {
        if (reply instanceof Uint8Array) return reply;
        const text = decoder.decode(reply);
        if (asText && text.startsWith('{"ok":')) return text.slice(6, -1);
        const answer = JSON.parse(text);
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
      invokeText: (cmd, args = {}) => send(cmd, args, true),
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
    // Answers can be megabytes (a workspace): one allocation, one copy.
    std::string text;
    text.reserve(answer.value().size() + 7);
    text.append("{\"ok\":").append(answer.value()).push_back('}');
    return text;
  }
  return "{\"error\":" + json_string_text(answer.error()) + "}";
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

// The elements of a Uint8Array, in place; nothing for any other value.
std::optional<std::span<std::uint8_t>> uint8_elements(JSCValue* value) {
  if (!jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8) {
    return std::nullopt;
  }
  gsize length = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(value, &length));
  if (data == nullptr) return std::span<std::uint8_t>();
  return std::span<std::uint8_t>(data, length);
}

JSCValue* element_at(JSCValue* array, unsigned index) {
  return jsc_value_object_get_property_at_index(array, index);
}

constexpr const char* kInvalidMessageText = "Ungültige Nachricht der Seite.";

// One message of the page, see kScript; a plain text is an envelope without byte arguments.
Result<MessageParts> read_message(JSCValue* message) {
  MessageParts parts;
  if (jsc_value_is_string(message)) {
    gchar* text = jsc_value_to_string(message);
    parts.envelope = text;
    wipe_memory(text, parts.envelope.size());
    g_free(text);
    return parts;
  }
  if (!jsc_value_is_array(message)) return fail(kInvalidMessageText);
  JSCValue* length_value = jsc_value_object_get_property(message, "length");
  const std::int32_t length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  if (length < 1 || length % 2 == 0) return fail(kInvalidMessageText);

  JSCValue* head = element_at(message, 0);
  auto envelope = uint8_elements(head);
  if (envelope) {
    parts.envelope.assign(envelope->begin(), envelope->end());
    // The engine's copy may hold a password; it is ours to clear.
    wipe_memory(envelope->data(), envelope->size());
  }
  g_object_unref(head);
  if (!envelope) return fail(kInvalidMessageText);

  for (std::int32_t i = 1; i + 1 < length; i += 2) {
    JSCValue* key = element_at(message, static_cast<unsigned>(i));
    JSCValue* value = element_at(message, static_cast<unsigned>(i + 1));
    auto bytes = uint8_elements(value);
    const bool is_key = jsc_value_is_string(key);
    std::string key_text;
    if (is_key) {
      gchar* k = jsc_value_to_string(key);
      key_text = k;
      g_free(k);
    }
    g_object_unref(key);
    if (!is_key || !bytes) {
      g_object_unref(value);
      return fail(kInvalidMessageText);
    }
    // The engine's array stays alive, and is read in place, until the command has taken the
    // bytes; its last reference is dropped on the main thread, wherever the command ran.
    std::shared_ptr<const void> holder(value, [](const void* v) {
      auto* held = static_cast<JSCValue*>(const_cast<void*>(v));
      run_on_main_thread([held] { g_object_unref(held); });
    });
    parts.binary.push_back({std::move(key_text), *bytes, std::move(holder)});
  }
  return parts;
}

// Bytes lent to the page's script engine as an ArrayBuffer, without a copy; freed when the
// engine lets go of the buffer.
struct Lent {
  JSCValue* buffer;
  std::span<std::uint8_t> bytes;
};

template <typename Bytes>
Lent lend_as_array_buffer(JSCContext* context, Bytes bytes) {
  if (bytes.empty()) return {jsc_value_new_array_buffer(context, nullptr, 0, nullptr, nullptr), {}};
  auto* held = new Bytes(std::move(bytes));
  std::span<std::uint8_t> span(reinterpret_cast<std::uint8_t*>(held->data()), held->size());
  JSCValue* buffer = jsc_value_new_array_buffer(
      context, held->data(), held->size(), [](gpointer data) { delete static_cast<Bytes*>(data); },
      held);
  return {buffer, span};
}

// One reply to the page, answered once from any thread, with text or with bytes; the WebKit
// objects are touched and released on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  // Main thread.
  void send(JSCValue* value) {
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

CallReply text_reply(std::shared_ptr<PendingReply> pending) {
  return [pending](Result<std::string> answer) {
    if (pending->answered.exchange(true)) return;
    std::string text = reply_text(answer);
    // The answer of setup_vault is the recovery key: no copy of ours outlives the reply.
    if (answer) wipe_string(answer.value());
    run_on_main_thread([pending, text = std::move(text)]() mutable {
      Lent lent = lend_as_array_buffer(pending->context, std::move(text));
      // The reply is serialised for the page as it is sent, so our text can be wiped now.
      pending->send(lent.buffer);
      wipe_memory(lent.bytes.data(), lent.bytes.size());
    });
  };
}

CallBytesReply bytes_reply(std::shared_ptr<PendingReply> pending) {
  return [pending](Result<std::vector<std::uint8_t>> answer) {
    if (!answer || pending->answered.exchange(true)) return;
    run_on_main_thread([pending, bytes = std::move(answer).value()]() mutable {
      const auto size = static_cast<gssize>(bytes.size());
      Lent lent = lend_as_array_buffer(pending->context, std::move(bytes));
      JSCValue* array =
          jsc_value_new_typed_array_with_buffer(lent.buffer, JSC_TYPED_ARRAY_UINT8, 0, size);
      g_object_unref(lent.buffer);
      pending->send(array);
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
  auto pending =
      std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
  CallReply answer = text_reply(pending);
  auto parts = read_message(message);
  if (!parts) {
    answer(parts.failure());
    return TRUE;
  }
  CallBytesReply answer_bytes = bytes_reply(pending);
  static_cast<PageTransport*>(self)->handle(std::move(*parts), std::move(answer),
                                            std::move(answer_bytes));
  return TRUE;
}

void PageTransport::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has none of the old one's callbacks.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageTransport*>(self)->listeners_.clear();
}

void PageTransport::handle(MessageParts parts, CallReply reply, CallBytesReply reply_bytes) {
  const std::string_view window =
      is_own_content_(view_) ? std::string_view(window_label_) : std::string_view();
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
