#include "lib/command_router.h"

#include <exception>

#include "core/secret_bytes.h"
#include "lib/command_table.h"

namespace tavrino {
namespace {

// Nothing may escape a command: an exception becomes the call's error text (and breaks any
// shared lock it passed through, see BreakableLock).
template <typename Run>
auto guarded(Run run) -> decltype(run()) {
  try {
    return run();
  } catch (const std::exception& e) {
    return fail(std::string("Interner Fehler: ") + e.what());
  } catch (...) {
    return fail("Interner Fehler.");
  }
}

CommandAnswer run_command(const CommandSpec& spec, CommandContext& context, std::string args_text) {
  return guarded([&]() -> CommandAnswer {
    // Wiped with the arguments when the command is done, whichever way it ends.
    auto args =
        CommandArgs::parse(std::string(spec.name), std::move(args_text), carries_secret(spec));
    if (!args) return args.failure();
    if (auto checked = check_arguments(spec, *args); !checked) return checked.failure();
    return spec.body(context, *args);
  });
}

void run_binary_call(const CommandSpec& spec, CommandContext& context, BinaryCall& call) {
  auto args = guarded([&]() -> Result<CommandArgs> {
    auto parsed =
        CommandArgs::parse(std::string(spec.name), std::move(call.args_text), carries_secret(spec));
    if (!parsed) return parsed.failure();
    parsed->attach_binary(std::move(call.binary));
    if (auto checked = check_arguments(spec, *parsed); !checked) return checked.failure();
    return parsed;
  });
  if (!args) return call.resolve(args.failure());
  if (spec.bytes_body) {
    auto bytes = guarded([&] { return spec.bytes_body(context, *args); });
    if (!bytes) return call.resolve(bytes.failure());
    return call.resolve_bytes(std::move(bytes));
  }
  call.resolve(guarded([&] { return spec.body(context, *args); }));
}

}  // namespace

bool command_carries_secret(std::string_view name) {
  const CommandSpec* spec = find_command(name);
  return spec != nullptr && carries_secret(*spec);
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool CommandRouter::route(std::string_view name, std::string args_text, Resolver resolve) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    wipe_string(args_text);  // a name mistyped or made up may still come with a password
    return false;
  }
  if (spec->mode == CommandMode::kSync) {
    resolve(run_command(*spec, context_, std::move(args_text)));
    if (carries_secret(*spec)) wipe_stack_below();
    return true;
  }
  tasks_.spawn([spec, context = context_, args_text = std::move(args_text),
                resolve = std::move(resolve)]() mutable {
    resolve(run_command(*spec, context, std::move(args_text)));
    // The command and the libraries it called (Argon2, the JSON writer) leave bytes of the
    // secret in frames they returned from; glibc keeps a thread's stack for the next thread.
    if (carries_secret(*spec)) wipe_stack_below();
  });
  return true;
}

bool CommandRouter::route(std::string_view name, BinaryCall call) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    wipe_string(call.args_text);
    return false;
  }
  if (spec->mode == CommandMode::kSync) {
    run_binary_call(*spec, context_, call);
    if (carries_secret(*spec)) wipe_stack_below();
    return true;
  }
  tasks_.spawn([spec, context = context_, call = std::move(call)]() mutable {
    run_binary_call(*spec, context, call);
    if (carries_secret(*spec)) wipe_stack_below();
  });
  return true;
}

}  // namespace tavrino
