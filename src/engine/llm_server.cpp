/*
 * Keeps one llama-server child process in a process-wide slot and hands out its loopback port and
 * access key. The slot sits behind a BreakableLock: reuse_or_start_server keeps a matching live
 * server or ends the old one and starts a new one. wait_until_ready polls /health until a
 * deadline, server_access copies out the port and key, and stop_windows_llm_server ends the
 * server, also at program exit. Requests take turns through the ticket lock behind LlmRequestTurn.
 * Each start writes a fresh random key to a key file and copies standard error into a log, and
 * both are deleted when the server ends.
 */
#include "engine/llm_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/breakable_lock.h"
#include "core/child_process.h"
#include "core/folders.h"
#include "core/unique_fd.h"
#include "engine/audio/app_folders.h"
#include "engine/llm_server_slot.h"
#include "engine/process/process_runner.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogFolder = "engine-logs";
constexpr const char* kLogPrefix = "llama-server-";
constexpr std::size_t kLogTailLines = 12;
constexpr auto kNoPortRetry = std::chrono::milliseconds(250);
constexpr auto kProbeRetry = std::chrono::milliseconds(500);

struct WindowsLlamaServer {
  explicit WindowsLlamaServer(ChildProcess started) : process(std::move(started)) {}
  fs::path model_path;
  // Passed to the server through the key file, and sent as the bearer key with each request.
  SecretString api_key;
  fs::path log_path;
  fs::path key_path;  // hands the key to the server, so it stays off the command line
  ChildProcess process;
  // Set at start from free_loopback_port. wait_until_ready and server_access treat an empty port
  // as not yet usable.
  std::optional<std::uint16_t> port;
  // Records whether the server was started for image requests; a change of mode forces a restart.
  bool vision = false;
  std::thread log_writer;  // copies the server's standard error into the log
};

using ServerSlot = std::optional<WindowsLlamaServer>;

// A ticket lock: callers are served strictly in the order they arrived.
class FairLock {
 public:
  // The ticket is taken and the wait done under one mutex, and the caller whose ticket equals
  // serving_ proceeds. With tickets 0, 1 and 2 taken, ticket 1 runs after 0 unlocks and ticket 2
  // after 1 unlocks.
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard guard(mutex_);
    // notify_all is used, not notify_one, because only the waiter holding the next ticket may go
    // on, and a single woken thread might be another waiter.
    ++serving_;
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// Both locks live for the whole run (never destroyed, so no thread can outlive them). A
// server still running when the program ends is stopped: it holds gigabytes of memory.
FairLock& request_lock() {
  static FairLock* lock = new FairLock;
  return *lock;
}

BreakableLock<ServerSlot>& server_slot() {
  static BreakableLock<ServerSlot>* slot = [] {
    auto* created = new BreakableLock<ServerSlot>;
    std::atexit([] { stop_windows_llm_server(); });
    return created;
  }();
  return *slot;
}

// Looks for the server's end without reaping it, so its process group stays addressable
// until it is ended and reaped in one place (end_server). A failing query counts as running.
bool has_exited(const ChildProcess& process) {
  if (process.reaped()) return true;
  siginfo_t info{};
  // WNOWAIT leaves the exited child waitable and WNOHANG returns at once; si_pid stays 0 while the
  // child is still running.
  if (::waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid != 0;
}

// Ends the server, waits for it and for the last of its log, then deletes log and key file.
// Answers the log's last lines when asked (read before the log goes).
std::string end_server(WindowsLlamaServer& server, bool read_tail) {
  // The order matters. The tree is terminated and reaped first, then the log writer is joined
  // after its read loop ends, and only then is the tail read and the files removed.
  terminate_process_tree(server.process);
  server.process.wait();
  if (server.log_writer.joinable()) server.log_writer.join();
  std::string tail = read_tail ? llama_log_tail(server.log_path) : std::string();
  std::error_code ignored;
  fs::remove(server.key_path, ignored);
  fs::remove(server.log_path, ignored);
  return tail;
}

// Takes the record out of the slot, if any; the caller ends it outside the lock.
std::optional<WindowsLlamaServer> take_record() {
  auto guard = server_slot().lock();
  if (!guard) return std::nullopt;
  ServerSlot& slot = **guard;
  // The slot is emptied under the lock, so the caller owns the only record and can end it without
  // blocking other users of the slot.
  std::optional<WindowsLlamaServer> taken(std::move(slot));
  slot.reset();
  return taken;
}

std::string with_tail(const std::string& text, const std::string& tail) {
  // "X" with no tail gives "X."; with a tail it gives "X. Letzter Server-Log:" followed by a
  // newline and the lines.
  if (tail.empty()) return text + ".";
  return text + ". Letzter Server-Log:\n" + tail;
}

SecretString make_access_key() {
  // The static ensures sodium_init runs once, before the first random bytes are drawn.
  static const int initialised = sodium_init();
  (void)initialised;
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  std::string hex(64, '\0');
  // 32 random bytes give 64 hex characters. The length passed includes the terminating zero that
  // sodium writes, which lands on the string's own terminator.
  sodium_bin2hex(hex.data(), hex.size() + 1, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return SecretString(std::move(hex));
}

Result<std::uint16_t> free_loopback_port() {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail(std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free loopback port, which getsockname reads back. The socket
  // closes on return, leaving the port for the server to bind.
  address.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail(std::strerror(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail(std::strerror(errno));
  }
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Result<UniqueFd> open_file(const fs::path& path, int flags) {
  // Mode 0600 applies only when the call creates the file. O_CLOEXEC keeps the descriptor out of
  // the started server.
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(std::strerror(errno));
  return fd;
}

Status write_key_file(const fs::path& path, const SecretString& key) {
  // O_EXCL makes the open fail when a file of that name already exists, so a key is never written
  // into an existing file.
  auto fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL);
  if (!fd) return fd.failure();
  std::string line = key.str() + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(fd->get(), line.data() + written, line.size() - written);
    // A partial write continues where it stopped, EINTR retries, and a zero-byte write is reported
    // as EIO. The buffered key line is wiped on every way out.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      wipe_string(line);
      return fail(std::strerror(n < 0 ? errno : EIO));
    }
    written += static_cast<std::size_t>(n);
  }
  wipe_string(line);
  return {};
}

// Owns both descriptors, which are closed when it returns at end of file or on a read error.
void copy_into_log(UniqueFd from, UniqueFd log) {
  char chunk[16384];
  for (;;) {
    ssize_t n = ::read(from.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A full disk must not stall the server: what cannot be written is dropped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(log.get(), chunk + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
  }
}

}  // namespace

std::vector<std::string> server_arguments(const ServerStart& start, const fs::path& key_path,
                                          std::uint16_t port,
                                          const std::optional<fs::path>& projector) {
  // The key reaches the server only as a file path, and the server is told to listen on 127.0.0.1.
  // A projector appends three more arguments.
  std::vector<std::string> argv = {
      start.executable.string(),
      "--model",
      start.model_path.string(),
      "--host",
      "127.0.0.1",
      "--port",
      std::to_string(port),
      "--api-key-file",
      key_path.string(),
      "--gpu-layers",
      "-1",
      "--parallel",
      "1",
      "--ctx-size",
      "16384",
      "--batch-size",
      "64",
      "--image-min-tokens",
      "1024",
      "--image-max-tokens",
      "1024",
      "--mtmd-batch-max-tokens",
      "256",
      "--chat-template-kwargs",
      "{\"enable_thinking\":false}",
  };
  if (projector) {
    argv.push_back("--mmproj");
    argv.push_back(projector->string());
    argv.push_back("--mmproj-offload");
  }
  return argv;
}

namespace {

Status start_windows_llm_server(const AppHandle& app, ServerSlot& slot, const ServerStart& start) {
  SecretString key = make_access_key();
  std::optional<fs::path> projector;
  std::error_code ec;
  // The projector is used only for a vision start whose file exists; otherwise the server starts
  // without it.
  if (start.vision && start.projector && fs::is_regular_file(*start.projector, ec)) {
    projector = start.projector;
  }
  auto port = free_loopback_port();
  if (!port) return fail("Freier lokaler Port konnte nicht bestimmt werden: " + port.error());

  auto log_folder = app_directory(app, kLogFolder);
  if (!log_folder) return log_folder.failure();
  // 0700: the log may quote clinical text, and the folder holds the key file.
  if (auto made = create_folder(*log_folder, 0700); !made) {
    return fail("Lokaler Server-Logordner konnte nicht erstellt werden: " + made.error());
  }
  // The file names come from the fresh key: "llama-server-" plus its first 16 hex characters, so
  // each start gets its own .log and .key pair.
  const std::string stem = kLogPrefix + key.str().substr(0, 16);
  const fs::path log_path = *log_folder / (stem + ".log");
  const fs::path key_path = *log_folder / (stem + ".key");
  // The first open creates the log with mode 0600 when needed. The second truncates it and gives
  // the descriptor handed to the log writer.
  auto log_created = open_file(log_path, O_WRONLY | O_CREAT | O_APPEND);
  if (!log_created) {
    return fail("Lokale Serverprotokolldatei konnte nicht geöffnet werden: " + log_created.error());
  }
  auto log = open_file(log_path, O_WRONLY | O_TRUNC);
  if (!log) return fail("Lokaler Server-Log konnte nicht vorbereitet werden: " + log.error());
  if (auto written = write_key_file(key_path, key); !written) {
    // After a failed write, the key file created by O_EXCL is removed before returning.
    fs::remove(key_path, ec);
    return fail("Lokaler Server-Log konnte nicht vorbereitet werden: " + written.error());
  }

  ChildOptions options;
  options.argv = server_arguments(start, key_path, *port, projector);
  options.working_folder = start.working_folder;
  options.in = Stdio::kInherit;
  options.out = Stdio::kNull;
  // Standard output is discarded and standard error is piped, so the server's messages reach the
  // log only through copy_into_log.
  options.err = Stdio::kPipe;
  options.end_with_parent = true;  // it holds session text and serves nobody once we are gone
  auto process = ChildProcess::start(options);
  if (!process) {
    fs::remove(key_path, ec);
    return fail("Lokaler Dokumentationsserver konnte nicht gestartet werden: " + process.error());
  }

  WindowsLlamaServer server(std::move(process.value()));
  server.model_path = start.model_path;
  server.api_key = std::move(key);
  server.log_path = log_path;
  server.key_path = key_path;
  server.port = *port;
  server.vision = start.vision;
  // The writer thread takes ownership of the stderr pipe and the log descriptor, and end_server
  // joins it.
  server.log_writer = std::thread(copy_into_log, server.process.take_stderr(), std::move(*log));
  slot.emplace(std::move(server));
  return {};
}

}  // namespace

// The constructor blocks until this caller's turn, and the destructor passes the turn on. The
// object must therefore live for the whole request.
LlmRequestTurn::LlmRequestTurn() { request_lock().lock(); }
LlmRequestTurn::~LlmRequestTurn() { request_lock().unlock(); }

Result<bool> reuse_or_start_server(const AppHandle& app, const ServerStart& start) {
  auto guard = server_slot().lock();
  if (!guard) return fail(kServerUnavailableText);
  ServerSlot& slot = **guard;
  if (slot) {
    // The server is reused only when the model path and vision mode match and the process is still
    // running. Returning false tells the caller no readiness wait is needed.
    if (slot->model_path == start.model_path && !has_exited(slot->process) &&
        slot->vision == start.vision) {
      return false;
    }
    WindowsLlamaServer old = std::move(*slot);
    slot.reset();
    // A mismatched or exited server is ended without reading its log, before the new one starts in
    // the same slot.
    end_server(old, false);
  }
  if (auto started = start_windows_llm_server(app, slot, start); !started) {
    return started.failure();
  }
  return true;
}

Status wait_until_ready(LoopbackHttp& http, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The deadline is checked first on every pass. Running out also ends the server and quotes its
    // last log lines.
    if (std::chrono::steady_clock::now() >= deadline) {
      auto record = take_record();
      std::string tail = record ? end_server(*record, true) : std::string();
      return fail(with_tail("Der lokale Dokumentationsserver konnte nicht geladen werden", tail));
    }
    std::optional<std::uint16_t> port;
    SecretString key;
    bool gone = false;
    {
      // The port and key are copied under the lock, which is released before the probe, so the
      // HTTP call never holds it.
      auto guard = server_slot().lock();
      ServerSlot* slot = guard ? &**guard : nullptr;
      if (!slot || !*slot || has_exited((*slot)->process)) {
        gone = true;
      } else {
        port = (*slot)->port;
        key = SecretString(std::string((*slot)->api_key.str()));
      }
    }
    // A missing record or an exited process ends the wait at once, with the log tail when a record
    // was left to end.
    if (gone) {
      auto record = take_record();
      std::string tail = record ? end_server(*record, true) : std::string();
      return fail(
          with_tail("Der lokale Dokumentationsserver wurde beim Laden unerwartet beendet", tail));
    }
    // Without a port the loop waits kNoPortRetry. A probe that fails or answers outside 2xx waits
    // kProbeRetry.
    if (!port) {
      std::this_thread::sleep_for(kNoPortRetry);
      continue;
    }
    auto probe = http.get("http://127.0.0.1:" + std::to_string(*port) + "/health", key.str());
    if (probe && probe->status >= 200 && probe->status <= 299) return {};
    std::this_thread::sleep_for(kProbeRetry);
  }
}

Result<ServerAccess> server_access() {
  auto guard = server_slot().lock();
  ServerSlot* slot = guard ? &**guard : nullptr;
  if (!slot || !*slot || !(*slot)->port) {
    return fail("Der lokale Dokumentationsserver hat keinen Loopback-Port gebunden.");
  }
  ServerAccess access;
  // The key is copied, so the caller still holds it after the slot lock is released.
  access.key = SecretString(std::string((*slot)->api_key.str()));
  access.port = *(*slot)->port;
  return access;
}

void stop_windows_llm_server() {
  auto record = take_record();
  // Does nothing when no server runs. This is also the function the atexit handler calls.
  if (record) end_server(*record, false);
}

void remove_stale_engine_logs(const AppHandle& app) {
  auto folder = app_directory(app, kLogFolder);
  if (!folder) return;
  std::vector<fs::path> in_use;
  // The running server's log and key files are kept. Only regular files named with the server
  // prefix and ending in .log or .key are removed.
  if (auto guard = server_slot().lock(); guard && **guard) {
    in_use = {(**guard)->log_path, (**guard)->key_path};
  }
  std::error_code ec;
  // Iteration stops at the first directory error, leaving later files for another call.
  for (auto it = fs::directory_iterator(*folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours =
        name.starts_with(kLogPrefix) && (name.ends_with(".log") || name.ends_with(".key"));
    if (!ours || std::find(in_use.begin(), in_use.end(), it->path()) != in_use.end()) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

std::string llama_log_tail(const fs::path& log_path) {
  std::ifstream file(log_path, std::ios::binary);
  if (!file) return {};
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An unreadable or non-UTF-8 log gives an empty tail, which with_tail renders as no log at all.
  if (file.bad() || !is_valid_utf8(text)) return {};
  std::vector<std::string_view> lines = split_lines(text);
  const std::size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    tail += lines[i];
  }
  return tail;
}

Result<fs::path> windows_engine_directory(const AppHandle& app) { return app.engine_folder(); }

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // For example, 3 bytes give a length of 5: four characters plus the terminating zero.
  const std::size_t length =
      sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(length, '\0');
  sodium_bin2base64(text.data(), length, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(length - 1);  // the terminating zero
  return text;
}

}  // namespace tavrino
