/*
 * Runs the engine on the command's request argument. A missing argument or an engine failure is
 * passed on as is, and a result is returned as JSON text.
 */
#include "engine/engine_commands.h"

#include "core/json_text.h"
#include "engine/pipeline.h"

namespace tavrino::commands {

CommandAnswer run_engine(CommandContext& context, const CommandArgs& args) {
  auto request = args.value("request");
  if (!request) return request.failure();
  auto result = run_windows_engine(context.app, context.vault, context.uploads, *request);
  if (!result) return result.failure();
  return to_json_text(*result);
}

}  // namespace tavrino::commands
