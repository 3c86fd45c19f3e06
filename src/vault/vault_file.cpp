/*
 * Turns a VaultFile into its stored JSON text and back. The writer emits the six byte arrays under
 * the names in kMembers, in that order. The reader, VaultFileReader, receives parse events from
 * nlohmann's SAX parser and tracks its nesting depth and which of the six members it is in. It
 * appends each in-range integer to that member through member() and stops at the first fault,
 * keeping the message in error. parse_vault_file returns the filled file only when the parse runs
 * to its end without a fault.
 */
#include "vault/vault_file.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/command_args.h"

namespace tavrino {
namespace {

// The index order must match the cases of member() and the pointer array in vault_file_json. An
// index equal to kMembers.size() stands for a name not in this list.
constexpr std::array<const char*, 6> kMembers = {
    "salt", "nonce", "wrapped_key", "recovery_salt", "recovery_nonce", "recovery_wrapped_key"};

// Callers pass only indices below kMembers.size(), which wanted() guards, so the default case is
// reached only for index 5.
std::vector<std::uint8_t>& member(VaultFile& file, std::size_t index) {
  switch (index) {
    case 0:
      return file.salt;
    case 1:
      return file.nonce;
    case 2:
      return file.wrapped_key;
    case 3:
      return file.recovery_salt;
    case 4:
      return file.recovery_nonce;
    default:
      return file.recovery_wrapped_key;
  }
}

// Reads the document as events, never as a tree, so an unknown member cannot cost memory
// beyond its own text and nesting is capped.
class VaultFileReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  VaultFile file;
  // One flag per entry of kMembers, set by key() and checked by finish() once the outer object
  // closes.
  std::array<bool, 6> seen{};
  std::string error;

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "boolean `true`" : "boolean `false`"); }
  // nlohmann reports negative integers here, so inside a wanted array this refuses: for example,
  // -1 gives "invalid value: integer `-1`, expected u8".
  bool number_integer(number_integer_t value) override {
    if (in_wanted_array())
      return refuse("invalid value: integer `" + std::to_string(value) + "`, expected u8");
    return scalar("integer");
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (in_wanted_array()) {
      // Values 0 to 255 are appended; 256 is refused with the same u8 message.
      if (value > 255)
        return refuse("invalid value: integer `" + std::to_string(value) + "`, expected u8");
      member(file, current_).push_back(static_cast<std::uint8_t>(value));
      return true;
    }
    return scalar("integer");
  }
  bool number_float(number_float_t, const string_t& text) override {
    return scalar("floating point `" + text + "`");
  }
  bool string(string_t& value) override { return scalar("string \"" + value + "\""); }
  bool binary(binary_t&) override { return scalar("byte array"); }

  bool start_object(std::size_t) override {
    // The outer object opens depth 1 without counting against kMaxJsonDepth. Anything nested under
    // an unknown member goes through deeper().
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    if (depth_ == 1 && wanted()) return refuse("invalid type: map, expected a sequence");
    if (depth_ == 2 && wanted()) return refuse("invalid type: map, expected u8");
    return deeper();
  }
  bool end_object() override {
    // Closing the outer object is the point at which every member must have been seen.
    if (--depth_ == 0) return finish();
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    // Reset to "not wanted" before the search, so an unknown name leaves current_ at
    // kMembers.size() and the other handlers skip its value.
    current_ = kMembers.size();
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (name == kMembers[i]) current_ = i;
    }
    if (wanted()) {
      // For example, a second "salt" key fails with "duplicate field `salt`".
      if (seen[current_])
        return refuse(std::string("duplicate field `") + kMembers[current_] + "`");
      seen[current_] = true;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return refuse("invalid type: sequence, expected struct VaultFile");
    if (depth_ == 2 && wanted()) return refuse("invalid type: sequence, expected u8");
    return deeper();
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // Like refuse, this keeps only the first message. Returning false stops the parse.
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  bool wanted() const { return current_ < kMembers.size(); }
  bool in_wanted_array() const { return depth_ == 2 && wanted(); }
  bool deeper() {
    if (++depth_ > kMaxJsonDepth) return refuse("recursion limit exceeded");
    return true;
  }
  // The three cases are a bare top-level value (depth 0), a wanted member given as a single value
  // rather than an array (depth 1), and a non-integer element inside a wanted array (depth 2).
  // Anything else belongs to an unknown member and is skipped.
  bool scalar(const std::string& what) {
    if (depth_ == 0) return refuse("invalid type: " + what + ", expected struct VaultFile");
    if (depth_ == 1 && wanted()) return refuse("invalid type: " + what + ", expected a sequence");
    if (in_wanted_array()) return refuse("invalid type: " + what + ", expected u8");
    return true;
  }
  bool finish() {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (!seen[i]) return refuse(std::string("missing field `") + kMembers[i] + "`");
    }
    return true;
  }
  bool refuse(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  int depth_ = 0;
  // Starts as "not wanted" and is changed only by key() at depth 1.
  std::size_t current_ = kMembers.size();
};

}  // namespace

std::string vault_file_json(const VaultFile& file) {
  std::string out = "{";
  const std::array<const std::vector<std::uint8_t>*, 6> members = {
      &file.salt,          &file.nonce,          &file.wrapped_key,
      &file.recovery_salt, &file.recovery_nonce, &file.recovery_wrapped_key};
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += kMembers[i];
    out += "\":";
    const auto& bytes = *members[i];
    out += encode_byte_array(bytes.data(), bytes.size());
  }
  out += '}';
  return out;
}

Result<VaultFile> parse_vault_file(std::string_view text) {
  // The reader takes a NUL byte for the end of its input; whatever followed would pass unseen.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail("unexpected NUL byte at offset " + std::to_string(nul));
  VaultFileReader reader;
  bool ok = false;
  try {
    // The final true asks for a strict parse, so anything other than white space after the outer
    // object makes the parse fail.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    // An exception thrown during parsing becomes a failure that carries its message.
    return fail(e.what());
  }
  // A false result with no recorded message gets a generic text.
  if (!ok) return fail(reader.error.empty() ? std::string("invalid vault file") : reader.error);
  return std::move(reader.file);
}

}  // namespace tavrino
