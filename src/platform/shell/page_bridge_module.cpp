// The page bridge, loaded by WebKit into the web process that shows our page. It gives the
// injected transport one call function that writes a call straight from the page's typed arrays
// into a socket to the shell and hands answers back as they arrive: bytes are read straight
// into the Uint8Array the page receives. WebKit's own message paths turn typed arrays into
// objects of numbers or copy a request body several times over, which made a recording of
// hundreds of megabytes take minutes.
//
// Everything here runs on the web process's main thread.

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/shell/page_bridge_frames.h"

namespace {

using namespace tavrino::platform::bridge;

constexpr const char* kInvalidMessageText = "Ungültige Nachricht der Seite.";
constexpr const char* kBridgeLostText = "Die Verbindung zum Programm ist unterbrochen.";

struct Bridge {
  WebKitWebPage* page = nullptr;
  int fd = -1;
  guint watch = 0;
  std::uint32_t next_id = 1;
  // The settle functions of calls in flight, by call id.
  std::unordered_map<std::uint32_t, JSCValue*> pending;
  // The answer being read: its header, then its payload, as text (or for nobody) into
  // `payload`, as bytes straight into the page's own array `bytes`.
  AnswerHeader header{};
  std::size_t header_have = 0;
  std::uint8_t* payload = nullptr;
  JSCValue* bytes = nullptr;
  std::size_t payload_have = 0;

  void reset_answer() {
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
}

void settle(JSCValue* settle, std::uint32_t kind, JSCValue* value) {
  JSCContext* context = jsc_value_get_context(settle);
  JSCValue* result =
      jsc_value_function_call(settle, G_TYPE_UINT, kind, JSC_TYPE_VALUE, value, G_TYPE_NONE);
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
  if (bridge.fd >= 0) close(bridge.fd);
  bridge.fd = -1;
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
  auto found = bridge.pending.find(bridge.header.id);
  if (bridge.header.kind == kAnswerBytes && found != bridge.pending.end()) {
    JSCContext* context = jsc_value_get_context(found->second);
    bridge.bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bridge.header.size);
    return bridge.bytes != nullptr;
  }
  // One more byte, so that an empty payload still has an address.
  bridge.payload = static_cast<std::uint8_t*>(g_try_malloc(bridge.header.size + 1));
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

// The answer just completed: to its caller, if the caller's document still exists.
void deliver(Bridge& bridge) {
  const AnswerHeader header = bridge.header;
  std::uint8_t* payload = std::exchange(bridge.payload, nullptr);
  JSCValue* bytes = std::exchange(bridge.bytes, nullptr);
  bridge.reset_answer();
  auto found = bridge.pending.find(header.id);
  if (found == bridge.pending.end()) {
    g_free(payload);
    if (bytes != nullptr) g_object_unref(bytes);
    return;
  }
  JSCValue* function = found->second;
  bridge.pending.erase(found);
  JSCValue* value = bytes;
  if (value == nullptr) {
    GBytes* text = g_bytes_new_with_free_func(payload, header.size, g_free, payload);
    value = jsc_value_new_string_from_bytes(jsc_value_get_context(function), text);
    g_bytes_unref(text);
  } else {
    g_free(payload);
  }
  settle(function, header.kind, value);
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

// call(envelope, settle, key, bytes, key, bytes, ...): sends the call and answers true, or
// answers false when there is no connection (the transport then takes its other way). The
// envelope is the JSON text of the call without its byte arguments; each bytes is a
// Uint8Array. settle(kind, value) is called once with the answer's text or bytes.
JSCValue* call(GPtrArray* args, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  JSCContext* context = jsc_context_get_current();
  if (bridge.fd < 0) return jsc_value_new_boolean(context, FALSE);
  if (args->len < 2 || args->len % 2 != 0 ||
      !jsc_value_is_string(static_cast<JSCValue*>(args->pdata[0])) ||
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
    if (length > kMaxPartBytes) {
      settle_with_error(function, kInvalidMessageText);
      return jsc_value_new_boolean(context, TRUE);
    }
  }
  gchar* envelope = jsc_value_to_string(static_cast<JSCValue*>(args->pdata[0]));
  const std::uint32_t id = bridge.next_id++;
  const auto envelope_size = static_cast<std::uint32_t>(std::strlen(envelope));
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
  frame.push_back({envelope, envelope_size});
  number(count);
  for (auto& part : parts) {
    number(static_cast<std::uint32_t>(part.key.size()));
    frame.push_back({part.key.data(), part.key.size()});
    number(static_cast<std::uint32_t>(part.size));
    if (part.size > 0) frame.push_back({part.data, part.size});
  }
  const bool sent = send_all(bridge.fd, frame.data(), frame.size());
  // The envelope may hold a password.
  std::memset(envelope, 0, envelope_size);
  g_free(envelope);
  if (!sent) {
    close_bridge(bridge);
    return jsc_value_new_boolean(context, FALSE);
  }
  bridge.pending.emplace(id, JSC_VALUE(g_object_ref(function)));
  return jsc_value_new_boolean(context, TRUE);
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (reply == nullptr) return;  // a shell without the bridge: calls take the other way
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (fds != nullptr && g_unix_fd_list_get_length(fds) == 1) {
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd >= 0) {
      bridge.fd = fd;
      // Answers come before the page's other work waiting in the loop: a caller reading a
      // recording piece by piece waits on each one.
      bridge.watch =
          g_unix_fd_add_full(G_PRIORITY_HIGH, fd, G_IO_IN, on_readable, &bridge, nullptr);
    }
  }
  g_object_unref(reply);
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
