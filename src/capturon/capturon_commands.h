/*
 * Declares the command bodies of the recording subsystem, all of one shape: a context holding the
 * app and the recording state, plus the parsed arguments.
 */
#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_context.h"

namespace tavrino::commands {

CommandAnswer start_capturon(CommandContext& context, const CommandArgs& args);
CommandAnswer stop_capturon(CommandContext& context, const CommandArgs& args);
// Two forms of the same read: the bytes form answers raw bytes, the plain form encodes them as a
// byte array.
CommandAnswer read_capturon(CommandContext& context, const CommandArgs& args);
CommandBytesAnswer read_capturon_bytes(CommandContext& context, const CommandArgs& args);
CommandAnswer capturon_level(CommandContext& context, const CommandArgs& args);
CommandAnswer release_capturon(CommandContext& context, const CommandArgs& args);
CommandAnswer interrupted_recordings(CommandContext& context, const CommandArgs& args);
// Recovers an interrupted recording; its reads and its removal take the same id.
CommandAnswer recover_capturon(CommandContext& context, const CommandArgs& args);
CommandAnswer read_recovered_capturon(CommandContext& context, const CommandArgs& args);
CommandBytesAnswer read_recovered_capturon_bytes(CommandContext& context, const CommandArgs& args);
CommandAnswer remove_recovered_capturon(CommandContext& context, const CommandArgs& args);
CommandAnswer set_recording_power_state(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
