// tavrino-router-host: drives the back end without a window.
//
// Reads one JSON object per line on standard input, {"id": n, "cmd": NAME, "args": {...}},
// runs it through the program's router with the program's permission check, and writes one
// line per answer, {"id": n, "ok": VALUE} or {"id": n, "error": TEXT}, and one line per event,
// {"event": NAME, "payload": VALUE}. Exits when its input ends and every started command has
// answered. Folders come from XDG_DATA_HOME, HOME and TAVRINO_RESOURCE_DIR, as in the program.

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "core/child_process.h"
#include "core/json_text.h"
#include "lib/application.h"
#include "lib/permissions.h"
#include "platform/folders.h"

namespace {
using namespace tavrino;

class Output {
 public:
  // One line made of the pieces, written as they are: an answer can run to megabytes (a large
  // workspace), and joining it into one string first would copy it again.
  void line(std::initializer_list<std::string_view> pieces) {
    std::lock_guard lock(mutex_);
    for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void line(const std::string& text) { line({text}); }

 private:
  std::mutex mutex_;
};

class HostApp : public AppHandle {
 public:
  explicit HostApp(Output& out) : out_(out) {}
  Result<std::filesystem::path> app_data_folder() const override { return platform::app_data_folder(); }
  Result<std::filesystem::path> downloads_folder() const override { return platform::downloads_folder(); }
  std::filesystem::path resource_folder() const override { return platform::resource_folder(); }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    out_.line("{\"event\":" + json_string_text(std::string(event)) + ",\"payload\":" + to_json_text(payload) + "}");
  }

 private:
  Output& out_;
};

void write_answer(Output& out, const std::string& id, const CommandAnswer& answer) {
  if (answer) {
    out.line({"{\"id\":", id, ",\"ok\":", answer.value(), "}"});
  } else {
    out.line({"{\"id\":", id, ",\"error\":", json_string_text(answer.error()), "}"});
  }
}

}  // namespace

int main() {
  ignore_sigpipe();
  Output out;
  HostApp app(out);
  Application application(app);
  // The same guard as the program's: never clean up beside a copy that runs on this data.
  UniqueFd data_lock;
  if (auto data = platform::app_data_folder(); data) {
    auto locked = platform::lock_data_folder(*data);
    if (!locked) {
      std::fprintf(stderr, "%s\n", locked.error().c_str());
      return 1;
    }
    data_lock = std::move(*locked);
  }
  if (auto hook = run_startup_hook(app); !hook) {
    std::fprintf(stderr, "%s\n", setup_failure_text(hook.error()).c_str());
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = CommandArgs::parse("request", std::move(line));
    auto id_text = request ? request->raw_value("id") : Result<std::string_view>(request.failure());
    auto name = request ? request->string("cmd") : Result<std::string>(request.failure());
    if (!id_text || !name) {
      out.line("{\"id\":null,\"error\":" + json_string_text(!id_text ? id_text.error() : name.error()) + "}");
      continue;
    }
    std::string id(*id_text);
    if (auto allowed = check_command_permission(kMainWindowLabel, *name); !allowed) {
      write_answer(out, id, allowed.failure());
      continue;
    }
    auto args = request->raw_value("args");
    std::string args_text = args ? std::string(*args) : "{}";
    bool handled = application.router().route(*name, std::move(args_text), [&out, id](CommandAnswer answer) {
      write_answer(out, id, answer);
    });
    if (!handled) write_answer(out, id, fail(command_not_found_text(*name)));
  }
  application.tasks().wait_idle();
  return 0;
}
