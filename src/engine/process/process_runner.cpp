#include "engine/process/process_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tavrino {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(250);

// Reads until end of stream. A read error ends the reading; what came before it stays.
std::string read_all(UniqueFd fd) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return buffer;
}

// One reader thread and the buffer it hands over when joined. A reader that ends abnormally
// (an allocation failure on a huge stream) contributes an empty buffer.
class StreamReader {
 public:
  explicit StreamReader(UniqueFd fd)
      : thread_([this, fd = std::move(fd)]() mutable {
          try {
            buffer_ = read_all(std::move(fd));
          } catch (...) {
            buffer_.clear();
          }
          std::lock_guard lock(mutex_);
          done_ = true;
          finished_.notify_all();
        }) {}
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  ~StreamReader() {
    if (thread_.joinable()) thread_.join();
  }
  // True once the stream has ended; false when `deadline` came first.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return finished_.wait_until(lock, deadline, [this] { return done_; });
  }
  std::string take() {
    if (thread_.joinable()) thread_.join();
    return std::move(buffer_);
  }

 private:
  std::string buffer_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the members it uses exist
};

enum class Poll { kRunning, kEnded, kFailed };

// Looks for the child's end without reaping it: an unreaped child keeps its process-group id
// reserved, so the group can still be killed safely while a grandchild holds our pipes.
Poll poll_without_reaping(pid_t pid, int& error) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == 0 ? Poll::kRunning : Poll::kEnded;
    }
    if (errno != EINTR) {
      error = errno;
      return Poll::kFailed;
    }
  }
}

}  // namespace

Result<ProcessOutput> command_output_with_timeout(ChildOptions command, std::chrono::seconds limit,
                                                  const std::string& label) {
  // Declared before the child, so on every early way out the child's destructor kills its
  // group and reaps it first; the pipes end with it and the readers can be joined.
  std::optional<StreamReader> out_reader, err_reader;

  command.out = Stdio::kPipe;
  command.err = Stdio::kPipe;
  auto started = ChildProcess::start(command);
  if (!started) return fail(label + " konnte nicht gestartet werden: " + started.error());
  ChildProcess child = std::move(started.value());

  UniqueFd out = child.take_stdout();
  if (!out.valid()) return fail(label + ": Standardausgabe konnte nicht gelesen werden.");
  UniqueFd err = child.take_stderr();
  if (!err.valid()) return fail(label + ": Fehlerausgabe konnte nicht gelesen werden.");
  out_reader.emplace(std::move(out));
  err_reader.emplace(std::move(err));

  // The answer waits for both streams to end after the child ended; a grandchild that keeps
  // a pipe open is bound by the same limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int error = 0;
    Poll poll = poll_without_reaping(child.pid(), error);
    if (poll == Poll::kFailed) {
      return fail(label + " konnte nicht überwacht werden: " + std::strerror(error));
    }
    if (poll == Poll::kEnded) {
      // A child that ended during the last sleep still counts as ended: its readers get a
      // moment past the deadline to see the end of both streams.
      const auto drained_by = std::max(deadline, std::chrono::steady_clock::now() + kPollInterval);
      if (!out_reader->wait_until(drained_by) || !err_reader->wait_until(drained_by)) break;
      ProcessOutput output;
      output.status = child.wait();
      output.stdout_bytes = out_reader->take();
      output.stderr_bytes = err_reader->take();
      return output;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }

  terminate_process_tree(child);
  child.wait();
  out_reader->take();
  err_reader->take();
  const auto minutes = limit.count() / 60;
  return fail(label + " hat das Zeitlimit von " + std::to_string(minutes) +
              " Minuten überschritten und wurde beendet.");
}

void terminate_process_tree(ChildProcess& child) { child.kill_group(); }

}  // namespace tavrino
