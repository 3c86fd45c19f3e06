/*
 * Builds the back end: the constructor registers the three states in a fixed order and hands them,
 * with the task runtime, to the router; the start-up hook clears leftovers of an earlier run
 * before the audio clean-up.
 */
#include "lib/application.h"

#include "capturon/capturon_state.h"
#include "engine/audio/app_folders.h"
#include "engine/audio/audio_runtime_cleanup.h"
#include "engine/llm_server.h"
#include "engine/upload/report_upload_state.h"
#include "vault/vault_state.h"

namespace tavrino {

Application::Application(AppHandle& app) : app_(app) {
  auto& vault = states_.manage(std::make_unique<VaultState>());
  auto& uploads = states_.manage(std::make_unique<ReportUploadState>());
  auto& capturon = states_.manage(std::make_unique<CapturonState>());
  router_ = std::make_unique<CommandRouter>(CommandContext{app_, vault, uploads, capturon}, tasks_);
}

Result<void> run_startup_hook(AppHandle& app) {
  // A run that ended abruptly leaves its language-model server's log and key file behind.
  remove_stale_engine_logs(app);
  remove_interrupted_writes(app);
  // Only the audio clean-up's result decides whether start-up fails; setup_failure_text wraps its
  // error text.
  return cleanup_audio_runtime(app);
}

std::string setup_failure_text(const std::string& hook_error) {
  return "Failed to setup app: error encountered during setup hook: " + hook_error;
}

}  // namespace tavrino
