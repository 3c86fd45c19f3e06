#pragma once
// Child processes: started from an argument vector (never a shell) in their own process group,
// with each standard stream piped, discarded or inherited. Move-only; the destructor kills the
// whole group and reaps the child, so no started child outlives its owner as a zombie.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"

namespace tavrino {

enum class Stdio { kNull, kPipe, kInherit };

struct ChildOptions {
  std::vector<std::string> argv;         // argv[0] is the program path
  std::filesystem::path working_folder;  // empty: the caller's
  Stdio in = Stdio::kNull;
  Stdio out = Stdio::kNull;
  Stdio err = Stdio::kNull;
  // Added to (or replacing entries of) the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child is killed (SIGKILL) when this program ends, however it ends: for helpers that
  // read decrypted audio or serve the models, which have nothing to do once we are gone.
  bool end_with_parent = false;
};

struct ExitStatus {
  int code = -1;   // exit code, or -1 when ended by a signal
  int signal = 0;  // the ending signal, or 0
  bool success() const { return code == 0; }
  std::string describe() const;  // "exit status: 3" / "signal: 9 (SIGKILL)"
};

class ChildProcess {
 public:
  // Fails with the system's text (for example "No such file or directory").
  static Result<ChildProcess> start(const ChildOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The parent's ends of piped streams; take them to read or write on other threads.
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }
  int stdin_fd() const { return stdin_.get(); }
  void close_stdin() { stdin_.reset(); }

  // Non-blocking: the status once the child has ended, else nothing.
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();
  // Waits at most `limit`; nothing when the child still runs.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  // SIGKILL to the child's whole process group, so grandchildren holding our pipes end too.
  // Does nothing once the child has been reaped (its id may belong to someone else by then).
  void kill_group();
  void signal_group(int signal);
  bool reaped() const { return status_.has_value(); }

 private:
  ChildProcess() = default;
  void stop_and_reap();
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_, stdout_, stderr_;
};

// Opens a pipe whose both ends are close-on-exec.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe();
// Makes SIGPIPE harmless for the whole process: a write to a dead reader fails with EPIPE.
void ignore_sigpipe();

}  // namespace tavrino
