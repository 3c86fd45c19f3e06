#include "platform/shell/call_envelope.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/command_args.h"
#include "core/secret_bytes.h"

namespace tavrino::platform {
namespace {

// The room behind the text's end, which still holds what the text held there before it was
// shortened in place.
void wipe_spare_capacity(std::string& text) {
  const std::size_t size = text.size();
  text.resize(text.capacity());  // the spare room becomes part of the text, then zeros
  wipe_memory(text.data() + size, text.size() - size);
  text.resize(size);
}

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
  wipe_spare_capacity(text);
  return std::pair{std::move(name), std::move(text)};
}

}  // namespace

Result<std::pair<std::string, std::string>> split_envelope(std::string text) {
  if (auto own = split_own_envelope(text)) return std::move(*own);
  // The envelope's text is wiped with the reader, whichever way the reading ends.
  auto message = CommandArgs::parse("ipc", std::move(text), true);
  if (!message) return message.failure();
  auto name = message->string("cmd");
  if (!name) return name.failure();
  auto args = message->raw_value("args", JsonDepth::kUnchecked);
  if (!args) return std::pair{std::move(*name), std::string("{}")};
  std::string args_text;
  args_text.reserve(args->size());  // one buffer of the exact size: no grown-out-of copy
  args_text.assign(*args);
  return std::pair{std::move(*name), std::move(args_text)};
}

}  // namespace tavrino::platform
