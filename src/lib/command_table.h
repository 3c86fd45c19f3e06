#pragma once
// The table of every command the page may call: name, where it runs, its argument keys with
// their JSON kinds in the order they are decoded, and its body.

#include <span>
#include <string_view>
#include <vector>

#include "core/command_context.h"

namespace tavrino {

enum class CommandMode { kSync, kAsync };

enum class ArgKind {
  kString,
  kSecretString,    // a string held only in wiped memory; the command's argument text is wiped too
  kOptionalString,  // absent or null gives no value
  kU64,             // non-negative integer
  kBool,
  kStrings,  // array of strings
  kBytes,    // array of byte values 0..255
  kAny,      // any JSON value
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  const ByteArrayRules* byte_rules = nullptr;  // kBytes only; none means any length
};

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  std::vector<ArgSpec> args;
  CommandBody body;
  // For commands that answer bytes: the body for callers that take them as bytes.
  CommandBytesBody bytes_body = nullptr;
};

// Whether a call of the command carries a secret (a password, a recovery key) in its argument
// text and, for setup_vault, in its answer.
bool carries_secret(const CommandSpec& spec);

const std::vector<CommandSpec>& command_table();
// The whole-name, case-sensitive match; nullptr when the name is not in the table.
const CommandSpec* find_command(std::string_view name);
// Decodes every argument of `spec` in order; the first failure is the answer.
Result<void> check_arguments(const CommandSpec& spec, const CommandArgs& args);

}  // namespace tavrino
