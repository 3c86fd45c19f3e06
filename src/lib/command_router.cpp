#include "lib/command_router.h"

#include <exception>

#include "lib/command_table.h"

namespace tavrino {
namespace {

CommandAnswer run_command(const CommandSpec& spec, CommandContext& context, std::string args_text) {
  // Nothing may escape a command: an exception becomes the call's error text (and breaks any
  // shared lock it passed through, see BreakableLock).
  try {
    auto args = CommandArgs::parse(std::string(spec.name), std::move(args_text));
    if (!args) return args.failure();
    if (auto checked = check_arguments(spec, *args); !checked) return checked.failure();
    return spec.body(context, *args);
  } catch (const std::exception& e) {
    return fail(std::string("Interner Fehler: ") + e.what());
  } catch (...) {
    return fail("Interner Fehler.");
  }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool CommandRouter::route(std::string_view name, std::string args_text, Resolver resolve) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  if (spec->mode == CommandMode::kSync) {
    resolve(run_command(*spec, context_, std::move(args_text)));
    return true;
  }
  tasks_.spawn([spec, context = context_, args_text = std::move(args_text),
                resolve = std::move(resolve)]() mutable {
    resolve(run_command(*spec, context, std::move(args_text)));
  });
  return true;
}

}  // namespace tavrino
