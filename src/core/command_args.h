#pragma once
// Arguments of one command call: the JSON object text as the page sent it.
//
// The object is scanned once into (key, raw value text) pairs; each argument is decoded only
// when the command asks for it. Byte arrays (audio, document chunks) are decoded straight into
// bytes, never into a tree of JSON values, which would cost 16 bytes per byte. Nesting deeper
// than kMaxJsonDepth is refused, so no value can exhaust the stack.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/secret_bytes.h"

namespace tavrino {

inline constexpr int kMaxJsonDepth = 128;

// Whether a raw value's text is held to kMaxJsonDepth: kUnchecked only for a text that is read
// again on its own, by a reader that applies the cap (the arguments inside a call's envelope).
enum class JsonDepth { kCapped, kUnchecked };

// What one byte-array argument may hold. A bounded argument is refused as soon as its first
// element over the limit is reached, so an oversized array is never held in full.
struct ByteArrayRules {
  std::string_view expected = "a sequence";  // named when the value is not an array
  std::size_t max_elements = static_cast<std::size_t>(-1);
  std::string_view too_large;  // the cause when max_elements is passed
  std::string_view empty;      // when set, an empty array is refused with this cause
};

// A byte argument that arrived as bytes rather than as a JSON array (the window's transport).
// The bytes are either `owned` (a command that takes them gets that very buffer, without a
// copy) or lent: `data` stays valid while `holder` lives and is only
// read, and is copied once when taken. Rules (empty, too large) are checked on the size before
// anything is copied.
struct BinaryArgument {
  std::string key;
  std::span<const std::uint8_t> data;
  std::shared_ptr<const void> holder;
  std::vector<std::uint8_t> owned;

  static BinaryArgument own(std::string key, std::vector<std::uint8_t> bytes) {
    return {std::move(key), {}, nullptr, std::move(bytes)};
  }
  std::span<const std::uint8_t> bytes() const { return owned.empty() ? data : owned; }
};

class CommandArgs {
 public:
  // Scans `text`, which must be one JSON object. Fails with a description of the fault.
  // With `wipe_text` the text is wiped when the arguments are released (it holds a secret),
  // also when the scan fails.
  static Result<CommandArgs> parse(std::string command, std::string text, bool wipe_text = false);
  CommandArgs(CommandArgs&& other) noexcept = default;
  CommandArgs& operator=(CommandArgs&&) = delete;
  CommandArgs(const CommandArgs&) = delete;
  ~CommandArgs();
  // Makes the text be wiped on release, as parse(..., true) does.
  void wipe_text_on_release() { wipe_text_ = true; }
  // For commands that take no arguments and for tests.
  static CommandArgs empty(std::string command);
  // Adds byte arguments given as bytes. A key given both ways counts with its bytes. Every
  // getter answers for them exactly what it answers for the same bytes as a JSON array.
  void attach_binary(std::vector<BinaryArgument> binary) { binary_ = std::move(binary); }

  // Each getter answers the full invalid-args text on failure:
  // "invalid args `key` for command `name`: " + cause.
  Result<std::string> string(std::string_view key) const;
  // Absent or null answers nothing.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A string decoded straight into wiped memory (a password, a recovery key): no other copy
  // of its characters is made on the way. Faults are answered as string() answers them.
  Result<SecretString> secret_string(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::vector<std::uint8_t>> bytes(std::string_view key,
                                          const ByteArrayRules& rules = {}) const;
  // Like bytes(), but hands over the array decoded by an earlier check of the same key instead
  // of decoding (and holding) it twice; a second take decodes again.
  Result<std::vector<std::uint8_t>> take_bytes(std::string_view key,
                                               const ByteArrayRules& rules = {}) const;
  // Decodes a byte array now and keeps it for take_bytes().
  Result<void> check_bytes(std::string_view key, const ByteArrayRules& rules = {}) const;
  // Any JSON value, null included.
  Result<nlohmann::json> value(std::string_view key) const;

  // The value's JSON text exactly as sent, without decoding it.
  Result<std::string_view> raw_value(std::string_view key,
                                     JsonDepth depth = JsonDepth::kCapped) const {
    return raw(key, depth);
  }
  const std::string& command() const { return command_; }

 private:
  CommandArgs() = default;
  struct Entry {
    std::string key;
    std::size_t begin = 0, end = 0;  // the raw value text within text_
    bool too_deep = false;           // nests deeper than kMaxJsonDepth
  };
  const Entry* find(std::string_view key) const;
  const BinaryArgument* find_binary(std::string_view key) const;
  Result<std::vector<std::uint8_t>> binary_bytes(const BinaryArgument& binary,
                                                 const ByteArrayRules& rules) const;
  Error invalid(std::string_view key, std::string_view cause) const;
  Result<std::string_view> raw(std::string_view key, JsonDepth depth = JsonDepth::kCapped) const;

  std::string command_;
  std::string text_;
  std::vector<Entry> entries_;
  // Mutable: the holder is let go as soon as the bytes are taken.
  mutable std::vector<BinaryArgument> binary_;
  mutable std::string cached_bytes_key_;
  mutable std::optional<std::vector<std::uint8_t>> cached_bytes_;
  bool wipe_text_ = false;
};

// Decodes a JSON array of integers 0..255 into bytes without building a tree.
// The cause texts follow the JSON reader's style ("invalid value: integer `256`, expected u8").
Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view json_text,
                                                    const ByteArrayRules& rules = {});
// Writes bytes as a JSON array of numbers.
std::string encode_byte_array(const std::uint8_t* data, std::size_t size);
// Parses JSON text into a value, refusing nesting deeper than kMaxJsonDepth.
Result<nlohmann::json> parse_json_capped(std::string_view text);
// A short description of a JSON value for type-mismatch causes: `string "abc"`, `integer 5`.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace tavrino
