#pragma once
// A recovered (or stopped, not yet stored) session recording stored encrypted straight from its
// working folder, as store_audio stores a file, and exactly once.

#include "core/command_context.h"

namespace tavrino::commands {

// {"id", "filename"} -> {"audioPath", "size", "seconds"}.
CommandAnswer store_recovered_capturon(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
