#include "capturon/capturon_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>

namespace tavrino {
namespace {

namespace fs = std::filesystem;

// The program's answer when the folder held no sound at all.
constexpr int kNothingRecordedStatus = 3;

Result<fs::path> runtime_folder(const AppHandle& app) {
  auto data_folder = app.app_data_folder();
  if (!data_folder) return data_folder.failure();
  return data_folder.value() / kCapturonRuntimeFolder;
}

// The id of the recording still being captured, if there is one. A stopped one is not: the page
// asks for the list once, right after its unlock, holding no recording of its own, so a stopped
// recording still here was left by a page that is gone before its store answered or succeeded.
Result<std::optional<std::string>> running_id(CapturonState& state) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  const auto& session = **guard;
  if (!session || session->finished) return std::optional<std::string>();
  return std::optional<std::string>(session->id);
}

// A recovered recording is stored: it is no longer this run's stopped recording either.
Status forget_stopped(CapturonState& state, std::string_view id) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  auto& session = **guard;
  if (session && session->finished && session->id == id) session.reset();
  auto aside = state.set_aside.lock();
  if (!aside) return fail(kPoisonedLockText);
  std::erase_if(**aside, [&](const fs::path& dir) { return dir.filename() == id; });
  return {};
}

bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of an interrupted recording named by the page: never a path of its choosing, and
// never the folder the running recording writes into.
Result<fs::path> interrupted_folder(const AppHandle& app, CapturonState& state,
                                    std::string_view id) {
  if (!is_recording_id(id)) return fail(kNoInterruptedRecordingText);
  auto runtime = runtime_folder(app);
  if (!runtime) return runtime.failure();
  auto running = running_id(state);
  if (!running) return running.failure();
  const fs::path dir = runtime.value() / std::string(id);
  if (running.value() == id || !is_real_folder(runtime.value()) || !is_real_folder(dir)) {
    return fail(kNoInterruptedRecordingText);
  }
  return dir;
}

std::int64_t started_ms(std::string_view id) {
  std::uint64_t ns = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), ns);
  if (ec != std::errc() || end != id.data() + id.size()) return 0;
  return std::int64_t(ns / 1'000'000);
}

// The one line the program writes once it has ended: the length in seconds. Unknown (0) when
// it is missing or not a number; the recording is no less whole for that.
double read_seconds(int fd) {
  char text[64];
  std::size_t used = 0;
  while (used < sizeof(text)) {
    const ssize_t n = ::read(fd, text + used, sizeof(text) - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += std::size_t(n);
  }
  std::string_view line(text, used);
  if (line.ends_with('\n')) line.remove_suffix(1);
  double seconds = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
  if (ec != std::errc() || end != line.data() + line.size() || !(seconds >= 0)) return 0;
  return seconds;
}

}  // namespace

bool is_recording_id(std::string_view name) {
  // 19 digits today; a few more leave room without letting a name grow without bound.
  if (name.empty() || name.size() > 24) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool holds_recorded_sound(const fs::path& dir) {
  for (const char* name : {"system.caf", "microphone.caf"}) {
    struct stat info {};
    if (::lstat((dir / name).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
      return true;
  }
  return false;
}

Result<std::vector<InterruptedRecording>> interrupted_recordings(const AppHandle& app,
                                                                 CapturonState& state) {
  auto runtime = runtime_folder(app);
  if (!runtime) return runtime.failure();
  auto running = running_id(state);
  if (!running) return running.failure();
  std::vector<InterruptedRecording> found;
  if (!is_real_folder(runtime.value())) return found;
  std::error_code ec;
  fs::directory_iterator it(runtime.value(), ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    const std::string name = it->path().filename().string();
    if (!is_recording_id(name) || running.value() == name) continue;
    if (!is_real_folder(it->path()) || !holds_recorded_sound(it->path())) continue;
    found.push_back({name, started_ms(name)});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.id.size() != b.id.size() ? a.id.size() < b.id.size() : a.id < b.id;
  });
  return found;
}

Result<std::optional<RecoveredRecording>> recover_interrupted(const AppHandle& app,
                                                              CapturonState& state,
                                                              std::string_view id,
                                                              const CapturonLimits& limits) {
  auto dir = interrupted_folder(app, state, id);
  if (!dir) return dir.failure();
  // A reason left by the interrupted run is not this export's.
  std::error_code ec;
  fs::remove(dir.value() / "error", ec);
  ChildOptions options;
  options.argv = {(app.engine_folder() / kCapturonProgram).string(), "--recover",
                  dir.value().string()};
  options.out = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  if (!child) return fail(kCaptureStartFailedLead + child.error());
  const UniqueFd out = child.value().take_stdout();
  std::optional<ExitStatus> status;
  for (int polls = 0; !(status = child.value().try_wait()); ++polls) {
    if (polls >= limits.stop_polls) {
      child.value().kill_group();
      child.value().wait();
      return fail(kExportTimeoutText);
    }
    std::this_thread::sleep_for(limits.poll_interval);
  }
  if (status->code == kNothingRecordedStatus) {
    fs::remove_all(dir.value(), ec);
    return std::optional<RecoveredRecording>();
  }
  if (!status->success()) return fail(capture_error_text(dir.value()));
  const std::uint64_t size = fs::file_size(dir.value() / "session.m4a", ec);
  if (ec) return fail(ec.message());
  if (size < 1 || size > kMaxResultBytes) return fail(kResultSizeText);
  return std::optional<RecoveredRecording>({size, read_seconds(out.get())});
}

Result<std::vector<std::uint8_t>> read_interrupted(const AppHandle& app, CapturonState& state,
                                                   std::string_view id, std::uint64_t offset) {
  auto dir = interrupted_folder(app, state, id);
  if (!dir) return dir.failure();
  return read_session_piece(dir.value(), offset);
}

Status remove_interrupted(const AppHandle& app, CapturonState& state, std::string_view id) {
  auto dir = interrupted_folder(app, state, id);
  if (!dir) return dir.error() == kNoInterruptedRecordingText ? Status{} : dir.failure();
  std::error_code ec;
  fs::remove_all(dir.value(), ec);
  if (ec) return fail(ec.message());
  return forget_stopped(state, id);
}

}  // namespace tavrino
