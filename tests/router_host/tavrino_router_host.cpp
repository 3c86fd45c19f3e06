// tavrino-router-host: drives the back end without a window.
//
// Reads one JSON object per line on standard input, {"id": n, "cmd": NAME, "args": {...}},
// runs it through the program's router with the program's permission check, and writes one
// line per answer, {"id": n, "ok": VALUE} or {"id": n, "error": TEXT}, and one line per event,
// {"event": NAME, "payload": VALUE}. Exits when its input ends and every started command has
// answered. Folders come from XDG_DATA_HOME, HOME and TAVRINO_RESOURCE_DIR, as in the program.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.h"
#include "core/json_text.h"
#include "core/secret_bytes.h"
#include "lib/application.h"
#include "lib/permissions.h"
#include "platform/folders.h"

namespace {
using namespace tavrino;

class Output {
 public:
  static void write_all(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the reader has gone
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One line made of the pieces, written as they are: an answer can run to megabytes (a large
  // workspace), and joining it into one string first would copy it again. Written straight to
  // the descriptor: a stdio buffer would keep the last answers (a recovery key) unwiped.
  void line(std::initializer_list<std::string_view> pieces) {
    std::lock_guard lock(mutex_);
    for (std::string_view piece : pieces) write_all(piece);
    write_all("\n");
  }
  void line(const std::string& text) { line({text}); }

 private:
  std::mutex mutex_;
};

class HostApp : public AppHandle {
 public:
  explicit HostApp(Output& out) : out_(out) {}
  Result<std::filesystem::path> app_data_folder() const override {
    return platform::app_data_folder();
  }
  Result<std::filesystem::path> downloads_folder() const override {
    return platform::downloads_folder();
  }
  std::filesystem::path resource_folder() const override { return platform::resource_folder(); }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    out_.line("{\"event\":" + json_string_text(std::string(event)) +
              ",\"payload\":" + to_json_text(payload) + "}");
  }
  void emit_record(std::string_view event, const nlohmann::ordered_json& payload) override {
    out_.line("{\"event\":" + json_string_text(std::string(event)) +
              ",\"payload\":" + to_json_text(payload) + "}");
  }

 private:
  Output& out_;
};

// Lines of standard input, read straight from the descriptor into one buffer that is wiped as
// it is consumed: a line may hold a password, and neither a stream buffer nor memory given
// back on growth may keep it.
class LineReader {
 public:
  ~LineReader() { wipe_memory(buffer_.data(), buffer_.size()); }

  // The next line without its line feed; the last one may lack it. Nothing at the end.
  std::optional<std::string> next() {
    // Bytes before `searched` (counted from start_) hold no line feed: a line of hundreds of
    // megabytes arrives in pieces of the pipe's size, and searching it whole for every piece
    // took seconds.
    for (std::size_t searched = 0;;) {
      if (auto* feed = static_cast<char*>(
              std::memchr(buffer_.data() + start_ + searched, '\n', end_ - start_ - searched))) {
        const std::size_t length = static_cast<std::size_t>(feed - buffer_.data()) - start_;
        return take(length, length + 1);
      }
      searched = end_ - start_;
      if (closed_)
        return end_ > start_ ? std::optional<std::string>(take(end_ - start_, end_ - start_))
                             : std::nullopt;
      make_room();
      ssize_t n = ::read(STDIN_FILENO, buffer_.data() + end_, buffer_.size() - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      end_ += static_cast<std::size_t>(n);
    }
  }

 private:
  std::string take(std::size_t length, std::size_t consumed) {
    std::string line(buffer_.data() + start_, length);
    wipe_memory(buffer_.data() + start_, consumed);
    start_ += consumed;
    return line;
  }
  // Moves the unread rest to the front, or grows; whatever the old place held is wiped.
  void make_room() {
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      wipe_memory(buffer_.data() + end_, start_);
      start_ = 0;
    }
    if (end_ < buffer_.size()) return;
    std::vector<char> larger(buffer_.size() * 2);
    std::memcpy(larger.data(), buffer_.data(), end_);
    wipe_memory(buffer_.data(), buffer_.size());
    buffer_.swap(larger);
  }

  std::vector<char> buffer_ = std::vector<char>(65536);
  std::size_t start_ = 0, end_ = 0;
  bool closed_ = false;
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
  if (platform::app_data_folder_path()) {
    // A data folder this user may not make private (another user's) stops the start here.
    auto data = platform::app_data_folder();
    if (!data) {
      std::fprintf(stderr, "%s\n", data.error().c_str());
      return 1;
    }
    auto locked = platform::lock_data_folder(*data);
    if (!locked) {
      std::fprintf(stderr, "%s\n", locked.error().c_str());
      return 1;
    }
    data_lock = std::move(*locked);
    if (auto tightened = platform::make_data_folder_private(*data); !tightened) {
      std::fprintf(stderr, "%s\n", tightened.error().c_str());
      return 1;
    }
  }
  if (auto hook = run_startup_hook(app); !hook) {
    std::fprintf(stderr, "%s\n", setup_failure_text(hook.error()).c_str());
    return 1;
  }
  LineReader input;
  while (auto line = input.next()) {
    if (line->find_first_not_of(" \t\r") == std::string::npos) continue;
    // Every line is wiped when let go, also one that fails to parse: any may hold a password.
    auto request = CommandArgs::parse("request", std::move(*line), true);
    auto id_text = request ? request->raw_value("id") : Result<std::string_view>(request.failure());
    auto name = request ? request->string("cmd") : Result<std::string>(request.failure());
    if (!id_text || !name) {
      out.line("{\"id\":null,\"error\":" +
               json_string_text(!id_text ? id_text.error() : name.error()) + "}");
      continue;
    }
    // Valid JSON: the whole line has been checked, so the id goes into the answer as sent.
    std::string id(*id_text);
    const bool secret = command_carries_secret(*name);
    if (auto allowed = check_command_permission(kMainWindowLabel, *name); !allowed) {
      write_answer(out, id, allowed.failure());
      continue;
    }
    // The arguments go on however deep they nest: the router's reader checks them on their
    // own, so a value at its depth limit is taken as in the window, and one past it is named.
    auto args = request->raw_value("args", JsonDepth::kUnchecked);
    std::string args_text = args ? std::string(*args) : "{}";
    bool handled = application.router().route(*name, std::move(args_text),
                                              [&out, id, secret](CommandAnswer answer) {
                                                write_answer(out, id, answer);
                                                if (secret && answer) wipe_string(answer.value());
                                              });
    if (!handled) write_answer(out, id, fail(command_not_found_text(*name)));
    // This thread copied the line (and with it the secret) through its registers and frames.
    if (secret) wipe_stack_below();
  }
  application.tasks().wait_idle();
  return 0;
}
