/*
 * Each command reads its arguments in turn and returns the first argument failure unchanged. It
 * then calls the shared ReportUploadState in the context and turns the result into JSON answer
 * text. That text is the new handle as a string, null after append and release, and the extracted
 * report source text as a string.
 */
#include "engine/upload/upload_commands.h"

#include "core/json_text.h"
#include "engine/upload/report_upload_state.h"
#include "engine/upload/upload_lookups.h"

namespace tavrino::commands {

CommandAnswer begin_report_upload(CommandContext& context, const CommandArgs& args) {
  auto filename = args.string("filename");
  if (!filename) return filename.failure();
  auto size = args.u64("size");
  if (!size) return size.failure();
  auto handle = context.uploads.begin(*filename, *size);
  if (!handle) return handle.failure();
  return json_string_text(*handle);
}

CommandAnswer append_report_upload(CommandContext& context, const CommandArgs& args) {
  auto handle = args.string("handle");
  if (!handle) return handle.failure();
  auto offset = args.u64("offset");
  if (!offset) return offset.failure();
  // take_bytes applies kUploadChunkRules, so append only ever receives a non-empty chunk of at
  // most kMaxUploadChunk bytes.
  auto chunk = args.take_bytes("chunk", kUploadChunkRules);
  if (!chunk) return chunk.failure();
  if (auto appended = context.uploads.append(*handle, *offset, *chunk); !appended) {
    return appended.failure();
  }
  return json_null_text();
}

CommandAnswer release_report_uploads(CommandContext& context, const CommandArgs& args) {
  auto handles = args.strings("handles");
  if (!handles) return handles.failure();
  if (auto released = context.uploads.release(*handles); !released) return released.failure();
  return json_null_text();
}

CommandAnswer extract_report_documents(CommandContext& context, const CommandArgs& args) {
  auto handles = args.strings("handles");
  if (!handles) return handles.failure();
  // This goes through selected, so the same rule of 1 to 3 distinct, complete handles applies.
  auto documents = documents_from_handles(context.uploads, *handles);
  if (!documents) return documents.failure();
  auto text = report_source_text(*documents);
  if (!text) return text.failure();
  return json_string_text(*text);
}

}  // namespace tavrino::commands
