/*
 * Runs the model-download commands. Each body reads its arguments, stops at the first one that
 * fails, and passes the rest to the download, the control table or the progress table, answering
 * JSON null on success. Cancelling stores the stop request first and then decides from the earlier
 * request whether the running download or this code deletes the partial files.
 */
#include "lib/model_download/download_commands.h"

#include <filesystem>
#include <system_error>

#include "core/json_text.h"
#include "lib/model_download/download_control.h"
#include "lib/model_download/model_download.h"
#include "model_catalog/model_catalog.h"

namespace tavrino {

namespace fs = std::filesystem;

namespace {

// Only the partial files directly in the model folder; finished files and sub-folders stay.
bool is_partial_file(const fs::directory_entry& entry) {
  std::error_code ec;
  // The error code is ignored: a path whose status cannot be read is not a regular file, so it is
  // kept.
  if (!fs::is_regular_file(fs::status(entry.path(), ec))) return false;
  std::string name = entry.path().filename().string();
  std::size_t dot = name.rfind('.');
  // model.gguf.part and a.part match; .part (dot first), part (no dot) and a.part.tmp do not.
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "part";
}

}  // namespace

Result<void> cancel_download(const AppHandle& app, std::string_view model_id) {
  if (!ModelCatalog::find(model_id)) return fail("Dieses Modell kann nicht gestoppt werden.");
  // Read before the store, because afterwards the model reads as cancelled. No stored request, or
  // a broken lock, also reads as Running, and then nothing is deleted here.
  DownloadControl before = download_control(model_id);
  if (auto stored = set_download_control(model_id, DownloadControl::kCancelled); !stored)
    return stored;
  // A running download deletes its own partial file when it sees the request.
  if (before == DownloadControl::kRunning) return {};
  auto folder = model_catalog::model_folder(app, model_id);
  if (!folder) return folder.failure();
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  // A folder that cannot be opened, such as one never created, counts as having nothing to remove.
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (is_partial_file(*it)) {
      std::error_code removed;
      fs::remove(it->path(), removed);
      // The first file that cannot be removed ends the command; files removed before it stay
      // removed.
      if (removed) return fail("Downloadrest konnte nicht entfernt werden: " + removed.message());
    }
  }
  if (ec) return fail("Downloadreste konnten nicht geprüft werden: " + ec.message());
  return {};
}

namespace commands {

CommandAnswer download_model(CommandContext& context, const CommandArgs& args) {
  auto model_id = args.string("modelId");
  if (!model_id) return model_id.failure();
  auto repo = args.string("repo");
  if (!repo) return repo.failure();
  auto file = args.optional_string("file");
  if (!file) return file.failure();
  DownloadRequest request{std::move(*model_id), std::move(*repo), std::move(*file)};
  if (auto done = download_model_files(context.app, request, download_settings()); !done)
    return done.failure();
  return json_null_text();
}

CommandAnswer pause_model_download(CommandContext&, const CommandArgs& args) {
  auto model_id = args.string("modelId");
  if (!model_id) return model_id.failure();
  // Only stores the request; the download acts on it when it next reads the control table.
  if (auto stored = set_download_control(*model_id, DownloadControl::kPaused); !stored)
    return stored.failure();
  return json_null_text();
}

CommandAnswer cancel_model_download(CommandContext& context, const CommandArgs& args) {
  auto model_id = args.string("modelId");
  if (!model_id) return model_id.failure();
  if (auto cancelled = cancel_download(context.app, *model_id); !cancelled)
    return cancelled.failure();
  return json_null_text();
}

CommandAnswer model_download_progress(CommandContext&, const CommandArgs& args) {
  auto model_id = args.string("modelId");
  if (!model_id) return model_id.failure();
  auto progress = stored_download_progress(*model_id);
  // Null when the model has reported no progress in this process or the progress lock is broken.
  return progress ? to_json_text(to_json(*progress)) : json_null_text();
}

}  // namespace commands
}  // namespace tavrino
