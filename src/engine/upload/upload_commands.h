#pragma once
// Command bodies of this subsystem, called by the command router.

#include "core/command_args.h"
#include "core/command_context.h"
#include "engine/upload/report_upload_state.h"

namespace tavrino::commands {

// A chunk is refused by the router before append_report_upload sees it.
inline constexpr ByteArrayRules kUploadChunkRules{
    .expected = "höchstens 64 KiB Bild- oder Dokumentdaten",
    .max_elements = kMaxUploadChunk,
    .too_large = "Upload-Block ist zu groß.",
    .empty = "Upload-Block ist leer.",
};

CommandAnswer begin_report_upload(CommandContext& context, const CommandArgs& args);
CommandAnswer append_report_upload(CommandContext& context, const CommandArgs& args);
CommandAnswer release_report_uploads(CommandContext& context, const CommandArgs& args);
CommandAnswer extract_report_documents(CommandContext& context, const CommandArgs& args);

}  // namespace tavrino::commands
