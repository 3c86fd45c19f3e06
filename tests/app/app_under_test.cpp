/*
 * Shared helpers for the app tests: a private Xvfb display, a temporary set of home, XDG and
 * runtime folders with an environment that points the program at them, a started program whose
 * standard error is gathered, a PulseAudio daemon with a null microphone, and a WebKitWebDriver
 * session that launches the program. ProgramFolders needs a display's name, so a VirtualDisplay
 * must exist first. RunningProgram reads standard error only while wait_for_end or error_output
 * runs. AppUnderTest starts the driver, waits until its /status answers, and only then opens a
 * session.
 */
#include "app/app_under_test.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/unique_fd.h"
#include "support/process_memory.h"

namespace tavrino::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The driver binds such a port a moment later; a clash is possible but rare on a test
// machine, and shows as a failed start, never as a wrong result.
int unused_loopback_port() {
  // The address is zeroed, so port 0 lets the kernel choose a free port; getsockname then reads
  // back the chosen one, and the socket closes on return so the port is free again.
  UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A failed socket, bind or getsockname all end in the same exception, so callers never get port
  // 0.
  if (socket_fd.get() < 0 ||
      ::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(address.sin_port);
}

namespace {

// Reads what is available on `fd` until it ends or `limit` has passed.
std::string read_until_end(int fd, std::chrono::milliseconds limit, char stop_at = '\0') {
  // Each pass polls with the time still left and appends one read of up to 4096 bytes; it stops on
  // timeout, poll failure, end of file, read error, or once `stop_at` appears, unless `stop_at` is
  // '\0'.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is rounded down to whole milliseconds, and stopping at zero keeps poll
    // from getting a negative timeout, which would wait without end.
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A chunk is kept whole, so text past the stop character can end up in the result.
    if (stop_at != '\0' && text.find(stop_at) != std::string::npos) break;
  }
  return text;
}

// Polls /status every 100ms for up to 30 seconds with a one-second connection timeout; only an
// answer with status 200 counts as ready.
void wait_for_driver(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1s);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto answer = client.Get("/status"); answer && answer->status == 200) return;
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("WebKitWebDriver did not answer on port " + std::to_string(port));
}

}  // namespace

fs::path program_path() { return TAVRINO_PROGRAM_PATH; }
fs::path built_page_folder() { return TAVRINO_BUILT_PAGE; }
fs::path router_host_path() { return TAVRINO_ROUTER_HOST_PATH; }

fs::path release_build_folder() {
  // An empty variable counts as unset and falls back to the built-in folder.
  const char* given = std::getenv("TAVRINO_RELEASE_BUILD");
  return given != nullptr && given[0] != '\0' ? fs::path(given)
                                              : fs::path(TAVRINO_DEFAULT_RELEASE_BUILD);
}

VirtualDisplay::VirtualDisplay() {
  // -displayfd: the server picks a free display itself and writes its number once it accepts
  // clients, so parallel tests never race for a display.
  ChildOptions options;
  // "-displayfd 1" makes Xvfb write its display number to its standard output, which is piped
  // here; "-noreset" keeps the server up when its last client leaves.
  options.argv = {"/usr/bin/Xvfb", "-displayfd", "1",   "-screen", "0",
                  "1920x1200x24",  "-nolisten",  "tcp", "-noreset"};
  options.out = Stdio::kPipe;
  auto server = ChildProcess::start(options);
  if (!server) throw std::runtime_error("Xvfb: " + server.error());
  server_.emplace(std::move(*server));
  UniqueFd out = server_->take_stdout();
  // Reads until the first newline or 30 seconds; with "7\n" the trailing newline is stripped and
  // the name becomes ":7".
  std::string number = read_until_end(out.get(), 30s, '\n');
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
  name_ = ":" + number;
}

ProgramFolders::ProgramFolders(const VirtualDisplay& display,
                               std::vector<std::pair<std::string, std::string>> extra_environment) {
  const fs::path root = root_.path();
  for (const char* folder : {"home", "data", "cache", "config", "runtime"})
    fs::create_directories(root / folder);
  // The runtime folder is set to exactly 0700, since programs that use XDG_RUNTIME_DIR expect it
  // private to the owner.
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  environment_ = {
      {"DISPLAY", display.name()},
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_RUNTIME_DIR", (root / "runtime").string()},
      {"TAVRINO_RESOURCE_DIR", (root / "resources").string()},
      // Model downloads go to a closed loopback port, never to the real hub.
      {"TAVRINO_TEST_MODEL_HUB", "https://127.0.0.1:" + std::to_string(unused_loopback_port())},
      {"TAVRINO_TEST_DOWNLOAD_WAIT_MS", "1"},
      // No session bus or accessibility bus in the test display.
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"WAYLAND_DISPLAY", ""},
      {"GDK_BACKEND", "x11"},
  };
  // Each extra entry replaces a default of the same name or is appended, so
  // {"TAVRINO_RESOURCE_DIR", ""} empties that value; a name given twice in the extras keeps the
  // later value, because the first was already appended.
  for (auto& [name, value] : extra_environment) {
    auto same = std::find_if(environment_.begin(), environment_.end(),
                             [&](const auto& entry) { return entry.first == name; });
    if (same != environment_.end()) {
      same->second = std::move(value);
    } else {
      environment_.emplace_back(std::move(name), std::move(value));
    }
  }
}

// Only the path is derived here; the program creates the folder, since the constructor makes only
// the top-level folders.
fs::path ProgramFolders::data_folder() const { return root_.path() / "data" / "de.tavrino.lokal"; }

fs::path ProgramFolders::cache_folder() const {
  return root_.path() / "cache" / "de.tavrino.lokal";
}

// Throws instead of returning if the program runs longer than 60 seconds, so callers always get an
// exit status together with all of its standard error.
PlainRun run_program_until_exit(
    const std::vector<std::pair<std::string, std::string>>& environment) {
  RunningProgram program(program_path(), environment);
  std::optional<ExitStatus> status = program.wait_for_end(60s);
  if (!status) {
    throw std::runtime_error("tavrino did not end; standard error so far: " +
                             program.error_output());
  }
  return {*status, program.error_output()};
}

RunningProgram::RunningProgram(const fs::path& program,
                               const std::vector<std::pair<std::string, std::string>>& environment,
                               std::vector<std::string> arguments) {
  ChildOptions options;
  // The program path is argv[0], followed by the given arguments in order.
  options.argv = {program.string()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.err = Stdio::kPipe;
  options.environment = environment;
  auto started = ChildProcess::start(options);
  if (!started) throw std::runtime_error(program.string() + ": " + started.error());
  program_.emplace(std::move(*started));
  err_ = program_->take_stderr();
}

std::optional<ExitStatus> RunningProgram::wait_for_end(std::chrono::milliseconds limit) {
  const pid_t group = program_->pid();
  // Taken before try_wait, so the group kill below happens only on the call that first sees the
  // end, not again on later calls.
  const bool ended_before = program_->reaped();
  std::optional<ExitStatus> status = program_->try_wait();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Standard error is drained in 200ms slices while waiting, so a full pipe cannot stall the
  // program; with a zero limit there is just the one try_wait.
  while (!status && std::chrono::steady_clock::now() < deadline) {
    error_output_ += read_until_end(err_.get(), 200ms);
    status = program_->try_wait();
  }
  if (!status) return std::nullopt;
  // The web processes share the program's group and may outlive it for a moment.
  if (!ended_before) ::kill(-group, SIGKILL);
  // Picks up what the program and its group wrote before they ended.
  error_output_ += read_until_end(err_.get(), 2s);
  return status;
}

const std::string& RunningProgram::error_output() {
  // Once the program is reaped, wait_for_end has already read the rest, so the text gathered so
  // far is returned unchanged.
  if (program_->reaped()) return error_output_;
  error_output_ += read_until_end(err_.get(), 100ms);
  return error_output_;
}

SoundServer::SoundServer() {
  ::chmod(folder_.path().c_str(), 0700);  // the daemon refuses a runtime folder others can enter
  ChildOptions options;
  // "-n" skips the default configuration, so only the two modules given with -L load: an anonymous
  // unix socket in the private folder and a silent 48 kHz source named mic.
  options.argv = {"/usr/bin/pulseaudio",
                  "-n",
                  "--daemonize=no",
                  "--system=no",
                  "--exit-idle-time=-1",
                  "--use-pid-file=no",
                  "--realtime=no",
                  "--high-priority=no",
                  "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" +
                      (folder_.path() / "pa.sock").string(),
                  "-L",
                  "module-null-source source_name=mic rate=48000"};
  options.environment = {{"XDG_RUNTIME_DIR", folder_.path().string()},
                         {"HOME", folder_.path().string()}};
  auto daemon = ChildProcess::start(options);
  if (!daemon) throw std::runtime_error("pulseaudio: " + daemon.error());
  daemon_.emplace(std::move(*daemon));
  // The socket file's appearance counts as started; a daemon that exits first, or 20 seconds
  // passing, throws instead.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(folder_.path() / "pa.sock")) {
    if (daemon_->try_wait()) throw std::runtime_error("pulseaudio ended at start");
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("pulseaudio did not start");
    std::this_thread::sleep_for(50ms);
  }
}

std::vector<std::pair<std::string, std::string>> SoundServer::environment() const {
  // Only the socket address is given, for callers to add to a program's environment.
  return {{"PULSE_SERVER", "unix:" + (folder_.path() / "pa.sock").string()}};
}

AppUnderTest::AppUnderTest(std::vector<std::pair<std::string, std::string>> extra_environment)
    : folders_(display_, std::move(extra_environment)) {
  // The port is kept so restart can open a new session on the same driver.
  const int port = port_ = unused_loopback_port();
  ChildOptions options;
  options.argv = {"/usr/bin/WebKitWebDriver", "--host=127.0.0.1", "--port=" + std::to_string(port)};
  options.err = Stdio::kInherit;
  // The driver gets the folders' environment, so the program it launches runs with the test
  // display and folders.
  options.environment = folders_.environment();
  auto driver = ChildProcess::start(options);
  if (!driver) throw std::runtime_error("WebKitWebDriver: " + driver.error());
  driver_.emplace(std::move(*driver));
  wait_for_driver(port);
  session_ = std::make_unique<WebDriverSession>(port, program_path().string(),
                                                std::vector<std::string>{"--automation"});
}

void AppUnderTest::restart() {
  // The old session is reset before a new one is opened, so the two never exist at once.
  session_.reset();
  session_ = std::make_unique<WebDriverSession>(port_, program_path().string(),
                                                std::vector<std::string>{"--automation"});
}

AppUnderTest::~AppUnderTest() {
  // The session is dropped first, while the driver it talks to is still running.
  session_.reset();
  driver_.reset();  // kills the driver's group, the program with it
}

fs::path AppUnderTest::engine_folder() const {
#if defined(__aarch64__)
  constexpr const char* kArchitecture = "aarch64";
#else
  constexpr const char* kArchitecture = "x86_64";
#endif
  // The data folder is root/data/de.tavrino.lokal, so two parents up is the root:
  // /r/data/de.tavrino.lokal gives /r/resources/binaries/linux/x86_64 on a non-aarch64 build, the
  // folder TAVRINO_RESOURCE_DIR names.
  return data_folder().parent_path().parent_path() / "resources" / "binaries" / "linux" /
         kArchitecture;
}

pid_t AppUnderTest::program_pid() const {
  std::error_code ec;
  // The path is made canonical because /proc/<pid>/exe holds a resolved path; the first descendant
  // of the driver that runs this file is returned.
  const fs::path program = fs::canonical(program_path(), ec);
  for (pid_t pid : descendants_of(driver_->pid())) {
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program) return pid;
  }
  throw std::runtime_error("the driver runs no tavrino");
}

void AppUnderTest::wait_for_page() {
  // The web processes start slowly while the other test layers load every core.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  for (;;) {
    nlohmann::json ready = page().execute(
        "return document.readyState === 'complete' && typeof window.__TAVRINO_IPC__ === 'object';");
    // Compared with true, so only a boolean true counts: the page has loaded and its bridge object
    // exists.
    if (ready == true) return;
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the page did not load");
    std::this_thread::sleep_for(100ms);
  }
}

void AppUnderTest::skip_onboarding() {
  wait_for_page();
  // The reload starts the page over with the flag set; callers must wait for the page again before
  // using it.
  page().execute("localStorage.setItem('tavrino-onboarding-complete', 'true'); location.reload();");
}

void AppUnderTest::set_up_vault(const std::string& password) {
  // Expects the setup screen of a new vault: the password is typed twice, and the recovery key
  // screen must be confirmed before the app shell appears.
  page().wait_for("[data-gate-screen=\"setup\"]");
  page().type("#vault-password", password);
  page().type("#vault-confirm", password);
  page().click("[data-gate-submit]");
  page().wait_for("[data-recovery-key]");
  page().click("[data-gate-action=\"recovery-saved\"]");
  page().wait_for(".app-shell");
}

}  // namespace tavrino::testing
