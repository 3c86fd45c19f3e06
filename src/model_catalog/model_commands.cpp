#include "model_catalog/model_commands.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "model_catalog/model_activity.h"
#include "model_catalog/model_catalog.h"

namespace tavrino {

namespace fs = std::filesystem;

// Every failure leaves an entry out or answers an empty list: the page treats "nothing
// installed" as the state to offer downloads from, never as an error.
std::vector<std::string> installed_model_ids(const AppHandle& app) {
  std::vector<std::string> ids;
  auto models = model_catalog::models_folder(app);
  if (!models) return ids;
  std::error_code ec;
  fs::directory_iterator it(*models, ec);
  if (ec) return ids;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!fs::is_directory(fs::status(it->path(), entry_ec))) continue;
    std::string name = it->path().filename().string();
    if (!model_catalog::valid_utf8(name)) continue;
    const CatalogEntry* entry = ModelCatalog::find(name);
    if (!entry || !model_catalog::installation_complete(*entry, it->path())) continue;
    ids.push_back(std::move(name));
  }
  return ids;
}

Result<void> uninstall_model_files(const AppHandle& app, std::string_view model_id) {
  if (!ModelCatalog::find(model_id)) return fail("Dieses Modell kann nicht entfernt werden.");
  auto claim = ModelActivity::try_claim(model_id);
  if (!claim) {
    return fail("Dieses Modell wird gerade heruntergeladen und kann nicht entfernt werden.");
  }
  auto folder = model_catalog::model_folder(app, model_id);
  if (!folder) return folder.failure();
  std::error_code ec;
  // No folder (never downloaded, or removed already) is the state asked for.
  (void)fs::status(*folder, ec);
  if (ec) return {};
  fs::remove_all(*folder, ec);
  if (ec) return fail("Modell konnte nicht entfernt werden: " + ec.message());
  return {};
}

namespace commands {

CommandAnswer installed_models(CommandContext& context, const CommandArgs&) {
  return to_json_text(nlohmann::json(installed_model_ids(context.app)));
}

CommandAnswer uninstall_model(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("modelId");
  if (!id) return id.failure();
  if (auto removed = uninstall_model_files(context.app, *id); !removed) return removed.failure();
  return json_null_text();
}

}  // namespace commands
}  // namespace tavrino
