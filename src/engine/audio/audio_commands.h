#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer store_audio(CommandContext& context, const CommandArgs& args);
CommandAnswer migrate_audio_files(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
