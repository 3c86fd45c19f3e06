/*
 * Command bodies that turn router calls into calls on the recording subsystem: each reads its
 * named arguments, answers the first failure unchanged, and wraps the result as JSON text or raw
 * bytes. Live recordings are started, stopped, read, measured and released by id. Interrupted ones
 * are listed, recovered into "session.m4a", read in pieces from an offset and removed, also by id.
 * Each byte-reading command has a JSON twin that encodes the same piece.
 */
#include "capturon/capturon_commands.h"

#include "capturon/capturon_recovery.h"
#include "capturon/capturon_session.h"
#include "core/json_text.h"

namespace tavrino::commands {

CommandAnswer start_capturon(CommandContext& context, const CommandArgs&) {
  auto id = start_recording(context.app, context.capturon);
  if (!id) return id.failure();
  // The new id is answered as a bare JSON string, not inside an object.
  return json_string_text(id.value());
}

CommandAnswer stop_capturon(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  auto size = stop_recording(context.capturon, id.value());
  if (!size) return size.failure();
  nlohmann::ordered_json result;
  result["size"] = size.value();
  return to_json_text(result);
}

CommandBytesAnswer read_capturon_bytes(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  auto offset = args.u64("offset");
  if (!offset) return offset.failure();
  // Answers the piece that read_recording gives from byte offset; this command adds no bounds of
  // its own.
  return read_recording(context.capturon, id.value(), offset.value());
}

CommandAnswer read_capturon(CommandContext& context, const CommandArgs& args) {
  // Reuses the byte command so both read paths check the same arguments; only the encoding
  // differs.
  auto piece = read_capturon_bytes(context, args);
  if (!piece) return piece.failure();
  return encode_byte_array(piece.value().data(), piece.value().size());
}

CommandAnswer capturon_level(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  auto level = recording_level(context.capturon, id.value());
  if (!level) return level.failure();
  return to_json_text(nlohmann::json(level.value()));
}

CommandAnswer release_capturon(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  if (auto released = release_recording(context.capturon, id.value()); !released) {
    return released.failure();
  }
  return json_null_text();
}

// [{"id": text, "startedAt": milliseconds since 1970, "stored"?: {"audioPath", "size",
// "seconds"}}, ...], oldest first; "stored" once the recording is stored encrypted and only its
// folder is left.
CommandAnswer interrupted_recordings(CommandContext& context, const CommandArgs&) {
  // Qualified because this command has the same name as the tavrino function; unqualified lookup
  // inside tavrino::commands would find the command itself.
  auto found = tavrino::interrupted_recordings(context.app, context.capturon);
  if (!found) return found.failure();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& recording : found.value()) {
    nlohmann::ordered_json item;
    item["id"] = recording.id;
    // startedAt is the id read as nanoseconds divided by 1,000,000, or 0 when the id is not all
    // digits.
    item["startedAt"] = recording.started_ms;
    // Present only when the folder's stored marker is valid and the stored file exists with
    // exactly the recorded byte count.
    if (recording.stored) {
      nlohmann::ordered_json stored;
      stored["audioPath"] = recording.stored->audio_path;
      stored["size"] = recording.stored->size;
      stored["seconds"] = recording.stored->seconds;
      item["stored"] = std::move(stored);
    }
    list.push_back(std::move(item));
  }
  return to_json_text(list);
}

// {"size": bytes, "seconds": length, "skipped": [source file, ...]} once "session.m4a" is there
// to be read; null when nothing had been recorded.
CommandAnswer recover_capturon(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  auto recovered = recover_interrupted(context.app, context.capturon, id.value());
  if (!recovered) return recovered.failure();
  // An empty result means the folder held no sound; recover_interrupted has then removed the
  // folder, and null is answered.
  if (!recovered.value()) return json_null_text();
  nlohmann::ordered_json result;
  result["size"] = recovered.value()->size;
  result["seconds"] = recovered.value()->seconds;
  result["skipped"] = recovered.value()->skipped;
  return to_json_text(result);
}

CommandBytesAnswer read_recovered_capturon_bytes(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  auto offset = args.u64("offset");
  if (!offset) return offset.failure();
  return read_interrupted(context.app, context.capturon, id.value(), offset.value());
}

CommandAnswer read_recovered_capturon(CommandContext& context, const CommandArgs& args) {
  auto piece = read_recovered_capturon_bytes(context, args);
  if (!piece) return piece.failure();
  return encode_byte_array(piece.value().data(), piece.value().size());
}

CommandAnswer remove_recovered_capturon(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return id.failure();
  if (auto removed = remove_interrupted(context.app, context.capturon, id.value()); !removed) {
    return removed.failure();
  }
  // Null is answered even when the folder was already gone, because remove_interrupted treats a
  // missing recording as done.
  return json_null_text();
}

// The page reports when a recording starts (true) and when it ends or fails to start (false).
// Whether the session could keep the computer awake does not change the answer.
CommandAnswer set_recording_power_state(CommandContext& context, const CommandArgs& args) {
  auto active = args.boolean("active");
  if (!active) return active.failure();
  context.app.keep_awake_for_recording(active.value());
  return json_null_text();
}

}  // namespace tavrino::commands
