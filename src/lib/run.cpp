#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/child_process.h"
#include "core/json_text.h"
#include "core/secret_bytes.h"
#include "lib/application.h"
#include "lib/permissions.h"
#include "platform/folders.h"
#include "ui_assets/compressed_assets.h"

namespace tavrino {
namespace {

// Exit status of a start that stops on a programming or build fault.
constexpr int kStopStatus = 101;
constexpr std::size_t kContextStackBytes = 8u * 1024 * 1024;

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks may still run on their own threads; the process ends without tearing down what they
  // use, and the shared state is deliberately not released.
  std::_Exit(status);
}

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(kStopStatus);
}

// The application handle of the program: the platform's folders and the shell's events.
class ProgramApp : public AppHandle {
 public:
  void attach(platform::DesktopShell* shell) { shell_ = shell; }
  Result<std::filesystem::path> app_data_folder() const override {
    return platform::app_data_folder();
  }
  Result<std::filesystem::path> downloads_folder() const override {
    return platform::downloads_folder();
  }
  std::filesystem::path resource_folder() const override { return platform::resource_folder(); }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    if (shell_ != nullptr) shell_->emit(std::string(event), to_json_text(payload));
  }
  void emit_record(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (shell_ != nullptr) shell_->emit(std::string(event), to_json_text(payload));
  }
  void keep_awake_for_recording(bool active) override {
    if (shell_ != nullptr) shell_->keep_awake(active);
  }

 private:
  platform::DesktopShell* shell_ = nullptr;
};

// Semantic version "MAJOR.MINOR.PATCH", numbers only.
bool is_semantic_version(std::string_view text) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return parts == 2 && digits > 0;
}

// The web view's storage: the page's local storage lasts across starts beside the program's
// data; the cache goes to the XDG cache folder. Only the paths: nothing is made before this
// copy knows it is the one that runs.
Result<void> storage_folders(platform::ShellConfig& shell) {
  auto data = platform::app_data_folder_path();
  if (!data) return data.failure();
  shell.storage_folder = *data / "webview";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path cache_base = (cache != nullptr && cache[0] == '/')
                                         ? std::filesystem::path(cache)
                                     : home != nullptr ? std::filesystem::path(home) / ".cache"
                                                       : *data / "cache";
  shell.cache_folder = cache_base / platform::kAppIdentifier;
  return {};
}

// Runs `build` on a thread with an 8 MiB stack and waits for it.
Result<AppContext> build_on_context_thread() {
  struct Job {
    std::optional<Result<AppContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackBytes) != 0 ||
      pthread_create(
          &thread, &attr,
          [](void* data) -> void* {
            static_cast<Job*>(data)->result.emplace(build_app_context());
            return nullptr;
          },
          &job) != 0) {
    stop("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

std::string content_security_policy() {
  // connect-src: the page's own origin, and ipc: kept from the policy as written; the command
  // transport itself is the page bridge's socket in the web process, which is no connection.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' asset: data: blob:; font-src 'self' data:; connect-src 'self' ipc: "
         "tavrino://localhost; "
         "media-src 'self' blob:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

Result<AppContext> build_app_context() {
  AppContext context;
  platform::ShellConfig& shell = context.shell;
  shell.application_id = platform::kAppIdentifier;
  shell.product_name = kProductName;
  shell.version = kProductVersion;
  if (!is_semantic_version(shell.version)) return fail("invalid version " + shell.version);
  shell.window = {.label = std::string(kMainWindowLabel),
                  .title = kProductName,
                  .content = "/index.html",
                  .width = 1440,
                  .height = 920,
                  .min_width = 720,
                  .min_height = 620};
  shell.content_security_policy = content_security_policy();
  for (const auto& asset : ui_assets::compressed_assets()) {
    shell.assets.push_back(
        {asset.key, asset.content_type, asset.data, asset.size, asset.decompressed_size});
  }
  bool has_content = false;
  for (const auto& asset : shell.assets)
    has_content = has_content || asset.key == shell.window.content;
  if (!has_content) return fail("no page asset " + shell.window.content);
  context.permission_manifest = permission_manifest();
  context.capability_grants = capability_grants();
  return context;
}

void run() {
  ignore_sigpipe();
  // The shared state objects live until the process ends; they are never released.
  static ProgramApp app;
  auto* application = new Application(app);  // VaultState, ReportUploadState, CapturonState

  auto context = build_on_context_thread();
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                 context.error().c_str());
    end_process(kStopStatus);
  }

  CommandRouter& router = application->router();
  // A refused call may still carry a password (a name no page of ours sends): its arguments
  // are wiped, as the router wipes those of a name it does not know.
  auto calls = [&router](std::string_view window, platform::PageCall call) {
    if (auto allowed = check_command_permission(window, call.name); !allowed) {
      wipe_string(call.args_text);
      return call.reply(allowed.failure());
    }
    BinaryCall routed{std::move(call.args_text), std::move(call.binary), call.reply,
                      std::move(call.reply_bytes)};
    if (!router.route(call.name, std::move(routed)))
      call.reply(fail(command_not_found_text(call.name)));
  };
  if (auto folders = storage_folders(context->shell); !folders)
    stop("error while running tavrino: " + folders.error());
  const std::filesystem::path cache_folder = context->shell.cache_folder;
  auto shell =
      platform::DesktopShell::build(std::move(context->shell), calls, event_listening_allowed);
  if (!shell) stop("error while running tavrino: " + shell.error());
  // A second start on the same session only brings the running window to the front.
  auto first = (*shell)->claim_identifier();
  if (!first) stop("error while running tavrino: " + first.error());
  if (!*first) end_process(0);
  // Whatever the session bus says (none, another session, a copy started elsewhere on the same
  // data): the clean-up below and everything after it runs only in the copy that holds the
  // data folder.
  static UniqueFd data_lock;
  if (platform::app_data_folder_path()) {
    // A data folder this user may not make private (another user's) stops the start here.
    auto data = platform::app_data_folder();
    if (!data) {
      std::fprintf(stderr, "%s\n", data.error().c_str());
      end_process(1);
    }
    auto locked = platform::lock_data_folder(*data);
    if (!locked) {
      std::fprintf(stderr, "%s\n", locked.error().c_str());
      end_process(1);
    }
    data_lock = std::move(*locked);
    if (auto tightened = platform::make_data_folder_private(*data); !tightened) {
      std::fprintf(stderr, "%s\n", tightened.error().c_str());
      end_process(1);
    }
    // The web view's cache holds what the page showed (clinical text among it): private like
    // the data, made so before the web view writes anything into it.
    if (auto cache = platform::make_cache_folder_private(cache_folder); !cache) {
      std::fprintf(stderr, "%s\n", cache.error().c_str());
      end_process(1);
    }
  }
  app.attach(shell->get());

  Status ran = (*shell)->run([&]() -> Status {
    if (auto hook = run_startup_hook(app); !hook) return fail(setup_failure_text(hook.error()));
    return {};
  });
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    end_process(1);
  }
  end_process(0);
}

}  // namespace tavrino
