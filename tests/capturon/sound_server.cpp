/*
 * Runs a private PulseAudio daemon for tests, with its socket, log and runtime files in the
 * server's folder, and gives helpers to talk to it. start checks that the four programs can be
 * run, launches the daemon with the modules of the chosen layout and polls until pactl answers.
 * For the loopback layout it then sets the default devices and starts one pacat feed per sink.
 * processes_ holds the daemon first and any feeds after it, and popping from the back removes the
 * feeds before the daemon. Every child gets environment(), so pactl, play and the feeds all reach
 * this daemon.
 */
#include "sound_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace capturon::testing {
namespace {

namespace fs = std::filesystem;
using tavrino::ChildOptions;
using tavrino::ChildProcess;

constexpr const char* kDaemon = "/usr/bin/pulseaudio";
constexpr const char* kPactl = "/usr/bin/pactl";
constexpr const char* kPacat = "/usr/bin/pacat";
constexpr const char* kPaplay = "/usr/bin/paplay";
// A loaded machine running many tests at once may take a while to bring a daemon up.
constexpr auto kStartLimit = std::chrono::seconds(20);

// With "-n", only the modules passed with -L are loaded, so the unix socket module with anonymous
// access is the only way clients connect.
std::vector<std::string> daemon_args(const fs::path& folder, SoundLayout layout) {
  std::vector<std::string> args = {
      kDaemon,
      "-n",  // no configuration script: only the modules named here
      "--daemonize=no",
      "--system=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--realtime=no",
      "--high-priority=no",
      "--log-target=file:" + (folder / "daemon.log").string(),
      "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + (folder / "pa.sock").string(),
  };
  // Loopback gets two null sinks plus remap sources named "mic" and "loop" that expose the sinks'
  // monitors as ordinary sources; any other layout gets only a silent null source named "mic".
  if (layout == SoundLayout::kLoopback) {
    for (const char* module : {"module-null-sink sink_name=apps rate=48000",
                               "module-null-sink sink_name=micsink rate=48000",
                               "module-remap-source master=micsink.monitor source_name=mic",
                               "module-remap-source master=apps.monitor source_name=loop"}) {
      args.insert(args.end(), {"-L", module});
    }
  } else {
    args.insert(args.end(), {"-L", "module-null-source source_name=mic rate=48000"});
  }
  return args;
}

}  // namespace

// A child that cannot be started yields a default-constructed ExitStatus instead of an error text,
// so callers learn only that the run did not succeed.
tavrino::ExitStatus run_program(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  ChildOptions options;
  options.argv = argv;
  options.environment = environment;
  auto child = ChildProcess::start(options);
  if (!child) return tavrino::ExitStatus{};
  return child.value().wait();
}

// Every failure sets `failure` and returns nullptr; destroying `server` then removes whatever
// processes were already pushed.
std::unique_ptr<SoundServer> SoundServer::start(SoundLayout layout, std::string& failure,
                                                int feed_latency_ms) {
  std::unique_ptr<SoundServer> server(new SoundServer);
  for (const char* program : {kDaemon, kPactl, kPacat, kPaplay}) {
    if (::access(program, X_OK) != 0) {
      failure = std::string("the test sound server needs ") + program +
                " (packages pulseaudio and pulseaudio-utils)";
      return nullptr;
    }
  }
  // The daemon refuses a runtime folder that others can enter.
  ::chmod(server->folder().c_str(), 0700);

  ChildOptions options;
  options.argv = daemon_args(server->folder(), layout);
  options.environment = server->environment();
  auto daemon = ChildProcess::start(options);
  if (!daemon) {
    failure = "the test sound server could not be started: " + daemon.error();
    return nullptr;
  }
  server->processes_.push_back(std::move(daemon.value()));

  // Polls every 50 ms. A daemon that has already exited is reported with its log. It counts as
  // ready only once the socket file exists and "pactl info" succeeds.
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  for (;;) {
    if (auto ended = server->processes_.front().try_wait()) {
      failure =
          "the test sound server ended at start (" + ended->describe() + "): " + server->log_tail();
      return nullptr;
    }
    if (fs::exists(server->folder() / "pa.sock") && server->pactl({"info"})) break;
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "the test sound server did not answer within 20 s: " + server->log_tail();
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  if (layout == SoundLayout::kLoopback) {
    if (!server->pactl({"set-default-sink", "apps"}) ||
        !server->pactl({"set-default-source", "loop"})) {
      failure = "the test sound server refused its default devices: " + server->log_tail();
      return nullptr;
    }
    // An idle null sink renders nothing, and a recorder attached to its monitor would miss the
    // first second or so; a steady stream of zeros keeps both sinks running.
    for (const char* sink : {"apps", "micsink"}) {
      // feed_latency_ms becomes pacat's requested latency; the feed plays raw 16-bit stereo zeros
      // at 48 kHz from /dev/zero.
      ChildOptions feed;
      feed.argv = {
          kPacat,         "--playback",   "--latency-msec=" + std::to_string(feed_latency_ms),
          "-d",           sink,           "--format=s16le",
          "--rate=48000", "--channels=2", "/dev/zero"};
      feed.environment = server->environment();
      auto child = ChildProcess::start(feed);
      if (!child) {
        failure = "pacat could not be started: " + child.error();
        return nullptr;
      }
      server->processes_.push_back(std::move(child.value()));
    }
  }
  return server;
}

SoundServer::~SoundServer() { kill_daemon(); }

void SoundServer::kill_daemon() {
  // The feeds first, then the daemon; each is killed and reaped by its owner.
  while (!processes_.empty()) processes_.pop_back();
}

std::string SoundServer::address() const { return "unix:" + (folder() / "pa.sock").string(); }

// XDG_RUNTIME_DIR and HOME both point at the folder, and PULSE_SERVER names its socket, so clients
// use this daemon rather than any other.
std::vector<std::pair<std::string, std::string>> SoundServer::environment() const {
  return {{"XDG_RUNTIME_DIR", folder().string()},
          {"HOME", folder().string()},
          {"PULSE_SERVER", address()}};
}

bool SoundServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {kPactl};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, environment()).success();
}

// Unlike start, a launch failure here throws; the caller owns the returned process.
ChildProcess SoundServer::play(const std::string& sink, const fs::path& file) const {
  ChildOptions options;
  options.argv = {kPaplay, "-d", sink, file.string()};
  options.environment = environment();
  auto child = ChildProcess::start(options);
  if (!child) throw std::runtime_error("paplay: " + child.error());
  return std::move(child.value());
}

// Keeps only the last 2000 characters: a 5000-character log yields characters 3000 to 4999. A
// missing or empty log gives "(empty log)".
std::string SoundServer::log_tail() const {
  std::ifstream log(folder() / "daemon.log");
  std::stringstream text;
  text << log.rdbuf();
  std::string all = text.str();
  if (all.size() > 2000) all = all.substr(all.size() - 2000);
  return all.empty() ? "(empty log)" : all;
}

}  // namespace capturon::testing
