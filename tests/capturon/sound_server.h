#pragma once
// A private PulseAudio daemon for one test: no system configuration script, its own runtime and
// home folder, reachable only through a unix socket in that folder, ended with the test. Runs as
// root in a container without a user session.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/child_process.h"
#include "support/test_app.h"

namespace capturon::testing {

enum class SoundLayout {
  // Default output "apps" (null sink). Default input "loop", a remap of "apps.monitor", so one
  // sound played into "apps" reaches both sources at the same instant. "micsink" is a second
  // null sink whose monitor "mic" can serve as a separate microphone.
  kLoopback,
  // A null source "mic" as the only device: an input but no output.
  kNoOutput,
};

class SoundServer {
 public:
  // Starts the daemon and waits until it answers; nothing and the reason (with the end of its
  // log) in `failure` when it cannot be started.
  // `feed_latency_ms` is the latency of the streams that keep the null sinks running; the sinks
  // render (and their monitors deliver) in blocks of a fraction of it.
  static std::unique_ptr<SoundServer> start(SoundLayout layout, std::string& failure,
                                            int feed_latency_ms = 20);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // "unix:<socket path>"
  std::string address() const;
  // What a client of this server needs in its environment.
  std::vector<std::pair<std::string, std::string>> environment() const;
  // Runs pactl against this server; true when it exited 0.
  bool pactl(const std::vector<std::string>& args) const;
  // Starts playing a sound file into `sink` (paplay).
  tavrino::ChildProcess play(const std::string& sink, const std::filesystem::path& file) const;
  const std::filesystem::path& folder() const { return folder_.path(); }
  // Ends the daemon (and its feeds) at once, as a crash of the sound server would.
  void kill_daemon();

 private:
  SoundServer() = default;
  std::string log_tail() const;

  tavrino::testing::TempFolder folder_;
  std::vector<tavrino::ChildProcess> processes_;  // the daemon first, then its keep-awake feeds
};

// Runs a program to its end with `environment` added; its exit status.
tavrino::ExitStatus run_program(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace capturon::testing
