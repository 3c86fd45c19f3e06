#pragma once
// The one handler of every command of the page.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_context.h"
#include "core/task_runtime.h"

namespace tavrino {

// Receives the one answer of a call; may be called on any thread.
using Resolver = std::function<void(CommandAnswer answer)>;
// Receives a byte answer as bytes; may be called on any thread.
using BytesResolver = std::function<void(CommandBytesAnswer answer)>;

// One call from a caller that carries bytes as bytes (the window's transport): byte arguments
// in `binary` beside the JSON object text, and a byte answer (`read_capturon`) through
// `resolve_bytes`. Every other answer, and every error, goes through `resolve`.
struct BinaryCall {
  std::string args_text;
  std::vector<BinaryArgument> binary;
  Resolver resolve;
  BytesResolver resolve_bytes;
};

std::string command_not_found_text(std::string_view name);

// Whether a call of the command carries a secret: setup_vault, unlock_vault and
// unlock_with_recovery (a password or a recovery key in the argument text; setup_vault's answer
// is the new recovery key). Callers wipe their own copies of such a call's message text once it
// is routed, and of its answer once it is sent (wipe_string, core/secret_bytes.h).
bool command_carries_secret(std::string_view name);

class CommandRouter {
 public:
  CommandRouter(CommandContext context, TaskRuntime& tasks) : context_(context), tasks_(tasks) {}

  // Answers whether the name is a command. Synchronous commands are answered before this
  // returns; asynchronous ones are started on the task runtime and answered when they end.
  // An unhandled name is the caller's to reject with command_not_found_text().
  //
  // Takes ownership of the argument text: move the buffer in, so no copy stays behind. For a
  // command that carries a secret, the router wipes that buffer and every copy of the secret it
  // makes (decoded values included) once the command has answered, on success and on failure;
  // the text of a name it does not know is wiped before it answers false. The answer handed to
  // `resolve` is the resolver's to wipe after sending it.
  bool route(std::string_view name, std::string args_text, Resolver resolve);
  // The same for a caller that carries bytes as bytes; the checks, limits and error texts are
  // those of the JSON form.
  bool route(std::string_view name, BinaryCall call);

  CommandContext& context() { return context_; }

 private:
  CommandContext context_;
  TaskRuntime& tasks_;
};

}  // namespace tavrino
