/*
 * Starts and tracks child processes. ChildProcess::start turns each standard stream into a
 * descriptor (/dev/null, one end of a pipe, or inherited) and builds argv and a merged
 * environment. It then either calls posix_spawn or, when the child must end with this program,
 * hands a prepared LinkedSpawn to the single long-lived SpawnerThread, which forks there. Both
 * paths put the child in a process group of its own, with SIGPIPE at its default and no signals
 * blocked. The wait calls store the decoded status in status_, and signal_group does nothing once
 * it is set.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace tavrino {

namespace {
// On a normal exit, code gets the exit code and signal stays 0. When a signal ended the child,
// code keeps -1 and signal gets the number. Any other raw state leaves both defaults.
ExitStatus decode_status(int raw) {
  ExitStatus st;
  if (WIFEXITED(raw)) {
    st.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    st.signal = WTERMSIG(raw);
  }
  return st;
}

// An inherited entry is dropped only when it matches "KEY=" exactly, so key PATH leaves "PATHX=1"
// alone. All of `extra` is then appended in order: environ {"A=1","B=2"} with extra {B,9} gives
// {"A=1","B=9"}.
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [key, value] : extra) {
      if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
          entry[key.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() { posix_spawnattr_init(&attr); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};
// What a child needs after fork, prepared before it: only async-signal-safe calls may follow.
struct LinkedSpawn {
  char* const* argv;
  char* const* envp;
  int stdio[3];                // the descriptor for 0, 1 and 2, or -1 to inherit
  const char* working_folder;  // nullptr: the caller's
};

// Hands errno to the parent's blocking read. _exit skips atexit handlers and does not flush the
// stdio buffers copied from the parent.
[[noreturn]] void fail_in_child(int report_fd, int err) {
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Forks and execs with a parent-death signal; answers the child's id or the errno of the
// first step that failed (reported through a close-on-exec pipe, as posix_spawn does).
Result<pid_t> fork_linked(const LinkedSpawn& spawn) {
  // Both ends are close-on-exec, so a successful execve closes the child's write end and the
  // parent's read sees end of file.
  auto report = make_pipe();
  if (!report) return report.failure();
  // Taken before fork so the child can compare getppid() against it.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail(std::strerror(errno));
  if (pid == 0) {
    const int fd = report->second.get();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(fd, errno);
    // The parent may have died before the signal was armed: then nobody would send it.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    // An ignored disposition (see ignore_sigpipe) survives exec, so the child gets SIGPIPE back at
    // its default.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    // The signal mask survives fork and exec; the child starts with nothing blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Moves each chosen descriptor onto 0, 1 or 2; -1 leaves the stream as inherited.
    for (int stream = 0; stream < 3; ++stream) {
      const int source = spawn.stdio[stream];
      if (source < 0) continue;
      // dup2 onto itself would keep close-on-exec set.
      if (source == stream) {
        if (::fcntl(stream, F_SETFD, 0) != 0) fail_in_child(fd, errno);
      } else if (::dup2(source, stream) < 0) {
        fail_in_child(fd, errno);
      }
    }
    if (spawn.working_folder != nullptr && ::chdir(spawn.working_folder) != 0)
      fail_in_child(fd, errno);
    ::execve(spawn.argv[0], spawn.argv, spawn.envp);
    fail_in_child(fd, errno);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
  // Without closing the parent's copy of the write end, the read below would never see end of
  // file.
  report->second.reset();
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report->first.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  // End of file means exec succeeded; a read error other than EINTR also answers the pid.
  if (n <= 0) return pid;  // the pipe closed on exec
  int raw = 0;
  // The child failed before exec and has already exited; reaping it here leaves no zombie.
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return fail(std::strerror(err));
}

// The kernel sends the parent-death signal when the *thread* that forked the child ends, not
// the process; every task runs on a thread of its own that ends with the task (a language-model
// server outlives the task that started it). So linked children are forked by one thread that
// lives as long as the process.
class SpawnerThread {
 public:
  static SpawnerThread& instance() {
    // Never destroyed: it must serve until the process ends, after static destructors too.
    static auto* spawner = new SpawnerThread();
    return *spawner;
  }
  // The job captures `spawn` by reference. That reference stays valid because run blocks on the
  // future until the spawner thread has run the job.
  Result<pid_t> run(const LinkedSpawn& spawn) {
    std::packaged_task<Result<pid_t>()> job([&spawn] { return fork_linked(spawn); });
    auto answer = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return answer.get();
  }

 private:
  SpawnerThread() {
    std::thread([this] { serve(); }).detach();
  }
  // The queue lock is released before the job runs, so other callers can enqueue while a fork is
  // in progress.
  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !jobs_.empty(); });
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<Result<pid_t>()>> jobs_;
};

}  // namespace

// For example, signal 9 gives "signal: 9 (SIGKILL)", because sigabbrev_np answers the name without
// its SIG prefix.
std::string ExitStatus::describe() const {
  if (signal != 0) {
    const char* name = sigabbrev_np(signal);
    return "signal: " + std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "exit status: " + std::to_string(code);
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  return std::pair<UniqueFd, UniqueFd>(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

// Changes the disposition for the whole process; both spawn paths restore the default in the
// child.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

// child_ends and null_fd are the parent's copies of the child's descriptors. They close when start
// returns, so once the child exits, a reader of a piped stream sees end of file.
Result<ChildProcess> ChildProcess::start(const ChildOptions& options) {
  if (options.argv.empty()) return fail("empty argument vector");
  SpawnActions fa;
  SpawnAttributes sa;
  ChildProcess child;
  UniqueFd child_ends[3];
  UniqueFd null_fd;
  int stdio[3] = {-1, -1, -1};
  const Stdio modes[3] = {options.in, options.out, options.err};
  for (int stream = 0; stream < 3; ++stream) {
    switch (modes[stream]) {
      case Stdio::kInherit:
        break;
      case Stdio::kNull: {
        // Opened once and shared by every stream set to kNull.
        if (!null_fd.valid()) null_fd.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null_fd.valid()) return fail(std::strerror(errno));
        posix_spawn_file_actions_adddup2(&fa.actions, null_fd.get(), stream);
        stdio[stream] = null_fd.get();
        break;
      }
      case Stdio::kPipe: {
        auto pipe = make_pipe();
        if (!pipe) return pipe.failure();
        auto& [read_end, write_end] = pipe.value();
        // For stdin the child reads, so the parent keeps the write end; for stdout and stderr it
        // keeps the read end.
        if (stream == 0) {
          child_ends[0] = std::move(read_end);
          child.stdin_ = std::move(write_end);
        } else {
          child_ends[stream] = std::move(write_end);
          (stream == 1 ? child.stdout_ : child.stderr_) = std::move(read_end);
        }
        // dup2 onto 0..2 clears close-on-exec for the child's copy only.
        posix_spawn_file_actions_adddup2(&fa.actions, child_ends[stream].get(), stream);
        stdio[stream] = child_ends[stream].get();
        break;
      }
    }
  }
  if (!options.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_folder.c_str());
  }
  // Group id 0 makes the child the leader of a new group whose id is its pid, which kill_group's
  // kill(-pid) relies on.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // These pointers borrow the strings of `options` and env_strings, which must outlive the spawn
  // call.
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = merged_environment(options.environment);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // This path ignores fa and sa; the forked child applies the same steps itself from stdio and
  // working_folder.
  if (options.end_with_parent) {
    const LinkedSpawn spawn{
        argv.data(),
        envp.data(),
        {stdio[0], stdio[1], stdio[2]},
        options.working_folder.empty() ? nullptr : options.working_folder.c_str()};
    auto pid = SpawnerThread::instance().run(spawn);
    if (!pid) return pid.failure();
    child.pid_ = *pid;
    return child;
  }
  pid_t pid = -1;
  // posix_spawn answers an error number instead of setting errno.
  int rc = ::posix_spawn(&pid, argv[0], &fa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) return fail(std::strerror(rc));
  child.pid_ = pid;
  return child;
}

// The source's pid becomes -1, so its destructor neither kills nor reaps the moved child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::move(other.status_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

// The child this object held is killed and reaped first, so it does not linger as a zombie.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::move(other.status_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop_and_reap(); }

// Only a started child that has not been reaped yet is killed and waited for; a blocking wait
// follows the SIGKILL.
void ChildProcess::stop_and_reap() {
  if (pid_ > 0 && !status_) {
    kill_group();
    wait();
  }
}

// waitpid answers 0 while the child runs and -1 on error; both leave status_ empty.
std::optional<ExitStatus> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = decode_status(raw);
  return status_;
}

// When waitpid fails, a default status (code -1, signal 0) is stored anyway, so later calls
// neither wait nor signal again.
ExitStatus ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return ExitStatus{};
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  status_ = r == pid_ ? decode_status(raw) : ExitStatus{};
  return *status_;
}

// Polls every 10 ms, so the answer can come up to about 10 ms after the limit.
std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto st = try_wait()) return st;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::kill_group() { signal_group(SIGKILL); }

// When the group cannot be signalled, the child alone is tried.
void ChildProcess::signal_group(int signal) {
  if (pid_ <= 0 || status_) return;
  if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

}  // namespace tavrino
