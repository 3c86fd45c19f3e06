#include "capturon/capturon_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/folders.h"
#include "core/utf8.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;

Error system_error(int error_number) { return fail(std::strerror(error_number)); }

// The whole file as UTF-8 text, or nothing when it cannot be read as such.
std::optional<std::string> read_utf8_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  std::string text(bytes.value().begin(), bytes.value().end());
  if (!is_utf8(text)) return std::nullopt;
  return text;
}

std::string error_text(const CapturonSession& session) { return capture_error_text(session.dir); }

// Every step runs whatever became of the one before, and nothing is reported: the recording is
// being thrown away. A child already reaped is never signalled again (its id may be reused).
void release(CapturonSession& session) {
  if (session.child) {
    session.child->kill_group();
    session.child->wait();
  }
  session.input.reset();
  std::error_code ec;
  fs::remove_all(session.dir, ec);
}

bool matches(const std::optional<CapturonSession>& session, std::string_view id) {
  return session && session->id == id;
}

// Writes the whole line to a program that may have died: the failure must come back as EPIPE
// and not as a SIGPIPE ending the main program, whatever the process's signal setting is.
// Answers 0 or the failure's errno.
int write_line(int fd, std::string_view line) {
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  int failure = 0;
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    line.remove_prefix(std::size_t(n));
  }
  if (failure == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return failure;
}

std::optional<double> seconds_since_modified(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double elapsed =
      double(now.tv_sec - info.st_mtim.tv_sec) + double(now.tv_nsec - info.st_mtim.tv_nsec) / 1e9;
  if (elapsed < 0) return std::nullopt;
  return elapsed;
}

// The capture program writes its "error" just before it exits.
constexpr std::chrono::milliseconds kErrorToExit{500};

// Both sources are 48 kHz stereo 32-bit float.
constexpr double kSourceBytesPerSecond = 48000.0 * 2 * 4;

}  // namespace

bool capturing(CapturonSession& session) {
  if (session.finished) return false;
  // A session without a program is one being set up; it counts as capturing.
  return !session.child || !session.child->try_wait();
}

double recorded_seconds(const fs::path& dir) {
  std::uintmax_t largest = 0;
  for (const char* name : {"system.caf", "microphone.caf"}) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(dir / name, ec);
    if (!ec) largest = std::max(largest, size);
  }
  return double(largest) / kSourceBytesPerSecond;
}

long export_polls(const fs::path& dir, const CapturonLimits& limits) {
  const double interval_seconds = std::chrono::duration<double>(limits.poll_interval).count();
  const double extra = recorded_seconds(dir) * limits.export_seconds_per_recorded_second;
  return long(limits.stop_polls) + long(std::ceil(extra / std::max(interval_seconds, 1e-3)));
}

void end_export(ChildProcess& child, const fs::path& dir) {
  child.kill_group();
  child.wait();
  std::error_code ec;
  fs::remove(dir / ".session.partial.m4a", ec);
}

std::string capture_error_text(const fs::path& dir) {
  if (auto text = read_utf8_file(dir / "error")) return *text;
  return kCaptureEndedText;
}

Result<std::vector<std::uint8_t>> read_session_piece(const fs::path& dir, std::uint64_t offset) {
  UniqueFd file(::open((dir / "session.m4a").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return system_error(errno);
  if (::lseek(file.get(), off_t(offset), SEEK_SET) < 0) return system_error(errno);
  std::vector<std::uint8_t> piece(kReadPieceBytes);
  ssize_t got;
  do {
    got = ::read(file.get(), piece.data(), piece.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return system_error(errno);
  piece.resize(std::size_t(got));
  return piece;
}

double parse_level_text(std::string_view text) {
  std::string_view digits = text;
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::general);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  if (!std::isfinite(value) || value < 0) return 0;
  return value > 1 ? 1 : value;
}

Result<std::string> start_recording(const AppHandle& app, CapturonState& state,
                                    const CapturonLimits& limits) {
  const std::string id = std::to_string(unix_time_ns());
  auto data_folder = app.app_data_folder();
  if (!data_folder) return data_folder.failure();
  const fs::path dir = data_folder.value() / kCapturonRuntimeFolder / id;
  {
    auto guard = state.session.lock();
    if (!guard) return fail(kPoisonedLockText);
    auto& session = **guard;
    if (session && capturing(*session)) return fail(kRecordingRunningText);
    if (session) {
      // A stopped recording whose store has not answered (or whose page is gone), or one whose
      // stop failed, keeps its folder for the page's release or the recovery; it blocks no new
      // recording.
      auto aside = state.set_aside.lock();
      if (!aside) return fail(kPoisonedLockText);
      (*aside)->push_back(session->dir);
      session.reset();
    }
    // Private from creation: the folder will hold the session's audio. The mode is set again
    // in case the folder already existed with another one.
    if (auto made = create_folder(dir, 0700); !made) return made.failure();
    if (::chmod(dir.c_str(), 0700) != 0) return system_error(errno);
    const fs::path program = app.engine_folder() / kCapturonProgram;
    ChildOptions options;
    options.argv = {program.string(), dir.string()};
    options.in = Stdio::kPipe;
    // A recorder left running would hold the folder for the next start's recovery, which waits
    // for it; what it wrote until then is recovered.
    options.end_with_parent = true;
    auto child = ChildProcess::start(options);
    if (!child) return fail(kCaptureStartFailedLead + child.error());
    UniqueFd input = child.value().take_stdin();
    session = CapturonSession{id, dir, std::move(child.value()), std::move(input), false};
  }
  for (int polls = 0;; ++polls) {
    if (polls >= limits.start_polls) {
      if (auto guard = state.session.lock()) {
        auto& session = **guard;
        if (matches(session, id)) {
          release(*session);
          session.reset();
        }
      }
      return fail(kCaptureStartTimeoutText);
    }
    {
      auto guard = state.session.lock();
      if (!guard) return fail(kPoisonedLockText);
      auto& session = **guard;
      if (!matches(session, id)) return fail(kRecordingCancelledText);
      if (session->child->try_wait()) {
        std::string text = error_text(*session);
        release(*session);
        session.reset();
        return fail(std::move(text));
      }
      std::error_code ec;
      if (fs::is_regular_file(dir / "ready", ec)) return id;
    }
    std::this_thread::sleep_for(limits.poll_interval);
  }
}

Result<std::uint64_t> stop_recording(CapturonState& state, std::string_view id,
                                     const CapturonLimits& limits) {
  long bound = 0;
  {
    auto guard = state.session.lock();
    if (!guard) return fail(kPoisonedLockText);
    auto& session = **guard;
    if (!matches(session, id) || session->finished) return fail(kNoActiveRecordingText);
    UniqueFd input = std::move(session->input);
    if (!input.valid()) return fail(kRecordingControlMissingText);
    const int failure = write_line(input.get(), "stop\n");
    input.reset();
    // Nobody reads the line: the program has ended, and its own reason says why.
    if (failure == EPIPE) return fail(error_text(*session));
    if (failure != 0) return system_error(failure);
    // The sources are complete now that the line is sent.
    bound = export_polls(session->dir, limits);
  }
  for (long polls = 0;; ++polls) {
    {
      auto guard = state.session.lock();
      if (!guard) return fail(kPoisonedLockText);
      auto& session = **guard;
      if (!matches(session, id)) return fail(kRecordingCancelledText);
      if (auto status = session->child->try_wait()) {
        if (!status->success()) return fail(error_text(*session));
        std::error_code ec;
        const std::uint64_t size = fs::file_size(session->dir / "session.m4a", ec);
        if (ec) return fail(ec.message());
        if (size < 1 || size > kMaxResultBytes) return fail(kResultSizeText);
        session->finished = true;
        return size;
      }
      if (polls >= bound) {
        // The sources stay: the recording is recovered from them.
        end_export(*session->child, session->dir);
        return fail(kExportTimeoutText);
      }
    }
    std::this_thread::sleep_for(limits.poll_interval);
  }
}

Result<std::vector<std::uint8_t>> read_recording(CapturonState& state, std::string_view id,
                                                 std::uint64_t offset) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  auto& session = **guard;
  if (!matches(session, id) || !session->finished) return fail(kNoFinishedRecordingText);
  return read_session_piece(session->dir, offset);
}

Result<double> recording_level(CapturonState& state, std::string_view id) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  auto& session = **guard;
  if (!matches(session, id) || session->finished) return fail(kNoActiveRecordingText);
  if (session->input.valid()) {
    std::error_code ec;
    if (session->child && fs::exists(session->dir / "error", ec) &&
        !session->child->wait_for(kErrorToExit)) {
      // Its reason written, the program ends; one that does not is ended here, so the
      // recording counts as stopped and its sound can be recovered.
      session->child->kill_group();
      session->child->wait();
    }
    if (!capturing(*session)) return fail(error_text(*session));
  }
  const fs::path level = session->dir / "level";
  const auto age = seconds_since_modified(level);
  if (!age || *age >= 1.0) return 0.0;
  const auto text = read_utf8_file(level);
  if (!text) return 0.0;
  return parse_level_text(*text);
}

Status release_recording(CapturonState& state, std::string_view id) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  auto& session = **guard;
  if (matches(session, id)) {
    release(*session);
    session.reset();
    return {};
  }
  auto aside = state.set_aside.lock();
  if (!aside) return fail(kPoisonedLockText);
  auto& folders = **aside;
  for (auto it = folders.begin(); it != folders.end(); ++it) {
    if (it->filename() != id) continue;
    std::error_code ec;
    fs::remove_all(*it, ec);
    folders.erase(it);
    break;
  }
  return {};
}

}  // namespace tavrino
