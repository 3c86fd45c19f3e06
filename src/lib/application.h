#pragma once
// The assembled back end: shared state, task runtime and router, in the fixed start-up order.
// The desktop program and the headless command host both build exactly this.

#include <memory>

#include "core/app_handle.h"
#include "core/task_runtime.h"
#include "lib/command_router.h"
#include "lib/state_registry.h"

namespace tavrino {

class Application {
 public:
  // Registers VaultState, ReportUploadState and CapturonState, in this order, each empty.
  explicit Application(AppHandle& app);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const StateRegistry& states() const { return states_; }
  CommandRouter& router() { return *router_; }
  TaskRuntime& tasks() { return tasks_; }
  AppHandle& app() { return app_; }

 private:
  AppHandle& app_;
  StateRegistry states_;
  TaskRuntime tasks_;
  std::unique_ptr<CommandRouter> router_;
};

// The start-up hook: the clean-up of the temporary audio folders. Its error text ends the
// start ("Failed to setup app: error encountered during setup hook: " + text).
Result<void> run_startup_hook(AppHandle& app);
std::string setup_failure_text(const std::string& hook_error);

}  // namespace tavrino
