/*
 * Answers the hardware profile command with this machine's profile, serialized as JSON text.
 */
#include "system/system_commands.h"

#include "core/json_text.h"
#include "system/hardware_profile.h"

namespace tavrino::commands {

CommandAnswer hardware_profile(CommandContext& context, const CommandArgs&) {
  return to_json_text(to_json(tavrino::hardware_profile(context.app)));
}

}  // namespace tavrino::commands
