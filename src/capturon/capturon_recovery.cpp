#include "capturon/capturon_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;

// The program's answer when the folder held no sound at all.
constexpr int kNothingRecordedStatus = 3;
// Files of our own beside the capture program's: the length the recovery gave, and which
// stored recording the folder became.
constexpr const char* kSecondsNote = "session.seconds";
constexpr const char* kStoredMarker = "stored.json";

Result<fs::path> runtime_folder(const AppHandle& app) {
  auto data_folder = app.app_data_folder();
  if (!data_folder) return data_folder.failure();
  return data_folder.value() / kCapturonRuntimeFolder;
}

// The id of the recording still being captured or exported, if there is one. A stopped one is
// not, nor one whose capture ended on its own or whose stop failed: the page asks for the list
// right after its unlock, holding no recording of its own, so a stopped recording still here was
// left by a page that is gone before its store answered or succeeded.
Result<std::optional<std::string>> running_id(CapturonState& state) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  auto& session = **guard;
  if (!session || !capturing(*session)) return std::optional<std::string>();
  return std::optional<std::string>(session->id);
}

// A recovered recording is stored: it is no longer this run's stopped recording either.
Status forget_stopped(CapturonState& state, std::string_view id) {
  auto guard = state.session.lock();
  if (!guard) return fail(kPoisonedLockText);
  auto& session = **guard;
  if (session && session->id == id && !capturing(*session)) session.reset();
  auto aside = state.set_aside.lock();
  if (!aside) return fail(kPoisonedLockText);
  std::erase_if(**aside, [&](const fs::path& dir) { return dir.filename() == id; });
  return {};
}

bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::int64_t started_ms(std::string_view id) {
  std::uint64_t ns = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), ns);
  if (ec != std::errc() || end != id.data() + id.size()) return 0;
  return std::int64_t(ns / 1'000'000);
}

struct ExportReport {
  double seconds = 0;
  std::vector<std::string> skipped;
};

// What the program writes once it has ended: the length in seconds on the first line, then
// "skipped <source file>" for each source it left out. The length is unknown (0) when missing
// or not a number; the recording is no less whole for that.
ExportReport read_report(int fd) {
  std::string text;
  char buffer[4096];
  // A few short lines; more than this is not the program speaking.
  while (text.size() < 65536) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::size_t(n));
  }
  ExportReport report;
  std::string_view rest(text);
  for (bool first = true; !rest.empty(); first = false) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (first) {
      double seconds = 0;
      const auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
      if (ec == std::errc() && stop == line.data() + line.size() && seconds >= 0 &&
          std::isfinite(seconds))
        report.seconds = seconds;
      continue;
    }
    constexpr std::string_view kSkipped = "skipped ";
    if (line.starts_with(kSkipped) && line.size() > kSkipped.size() && is_utf8(line))
      report.skipped.emplace_back(line.substr(kSkipped.size()));
  }
  return report;
}

// Waits while another process holds the folder: a recorder still closing its files, or an
// export that an earlier run started. That time is not the export's own. Answers false when
// the folder stayed held for the whole bound.
bool wait_until_free(const fs::path& dir, long bound, const CapturonLimits& limits) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return true;  // the export reports what is wrong with it
  for (long polls = 0;; ++polls) {
    int taken;
    do {
      taken = ::flock(folder.get(), LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken == 0) {
      ::flock(folder.get(), LOCK_UN);
      return true;
    }
    if (errno != EWOULDBLOCK) return true;
    if (polls >= bound) return false;
    std::this_thread::sleep_for(limits.poll_interval);
  }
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

double recovered_seconds(const fs::path& dir) {
  auto bytes = read_file_bytes(dir / kSecondsNote);
  if (!bytes) return 0;
  const std::string text(bytes->begin(), bytes->end());
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      seconds < 0)
    return 0;
  return seconds;
}

std::optional<StoredRecovery> stored_marker(const fs::path& dir) {
  auto bytes = read_file_bytes(dir / kStoredMarker);
  if (!bytes) return std::nullopt;
  const auto value = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto path = value.find("audioPath");
  const auto size = value.find("size");
  const auto seconds = value.find("seconds");
  const auto stored = value.find("storedBytes");
  if (path == value.end() || !path->is_string() || size == value.end() ||
      !size->is_number_unsigned() || seconds == value.end() || !seconds->is_number() ||
      stored == value.end() || !stored->is_number_unsigned())
    return std::nullopt;
  return StoredRecovery{path->get<std::string>(), size->get<std::uint64_t>(),
                        seconds->get<double>(), stored->get<std::uint64_t>()};
}

std::optional<StoredRecovery> stored_recovery(const fs::path& dir) {
  auto marker = stored_marker(dir);
  if (!marker) return std::nullopt;
  // The stored file gets its name only once it is written whole and flushed.
  struct stat info {};
  if (::lstat(marker->audio_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      std::uint64_t(info.st_size) != marker->stored_bytes)
    return std::nullopt;
  return marker;
}

Status write_stored_marker(const fs::path& dir, const StoredRecovery& stored) {
  nlohmann::ordered_json value;
  value["audioPath"] = stored.audio_path;
  value["size"] = stored.size;
  value["seconds"] = stored.seconds;
  value["storedBytes"] = stored.stored_bytes;
  return write_file_atomically(dir / kStoredMarker, value.dump(), 0600);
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
    found.push_back({name, started_ms(name), stored_recovery(it->path())});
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
  const long bound = export_polls(dir.value(), limits);
  if (!wait_until_free(dir.value(), bound, limits)) return fail(kExportTimeoutText);
  // A reason left by the interrupted run is not this export's.
  std::error_code ec;
  fs::remove(dir.value() / "error", ec);
  ChildOptions options;
  options.argv = {(app.engine_folder() / kCapturonProgram).string(), "--recover",
                  dir.value().string()};
  options.out = Stdio::kPipe;
  // Left running after the program's end it would hold the folder at the next start.
  options.end_with_parent = true;
  auto child = ChildProcess::start(options);
  if (!child) return fail(kCaptureStartFailedLead + child.error());
  const UniqueFd out = child.value().take_stdout();
  std::optional<ExitStatus> status;
  for (long polls = 0; !(status = child.value().try_wait()); ++polls) {
    if (polls >= bound) {
      end_export(child.value(), dir.value());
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
  ExportReport report = read_report(out.get());
  // The store answers the length too; a note that cannot be written only leaves it unknown.
  char seconds[32];
  const auto [end, written] = std::to_chars(seconds, seconds + sizeof(seconds), report.seconds);
  if (written == std::errc()) {
    (void)write_file_atomically(dir.value() / kSecondsNote, std::string_view(seconds, end), 0600);
  }
  return std::optional<RecoveredRecording>({size, report.seconds, std::move(report.skipped)});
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
