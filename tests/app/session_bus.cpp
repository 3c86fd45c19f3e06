#include "app/session_bus.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tavrino::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads lines from `fd` into `lines` until `done` holds and nothing more is waiting, or until
// `limit` has passed.
template <class Done>
void read_lines(int fd, std::string& pending, std::vector<std::string>& lines,
                std::chrono::milliseconds limit, Done done) {
  // Once done holds, poll waits zero milliseconds and only drains what is already waiting.
  // Otherwise it waits for the time left, clamped at zero once the deadline has passed.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int wait = done() ? 0 : static_cast<int>(std::max<long long>(left.count(), 0));
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error ends the read, as does end of file or a read error below.
    if (::poll(&p, 1, wait) <= 0) return;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
    // Only complete lines are moved out. A trailing partial line stays in pending for the next
    // call.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const fs::path config = folder_.path() / "session.conf";
  const std::string socket = (folder_.path() / "bus").string();
  std::ofstream(config)
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
      << socket << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  ChildOptions options;
  // --nofork keeps the daemon a direct child, and --print-address=1 writes its address to the
  // piped standard output.
  options.argv = {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                  "--print-address=1"};
  options.out = Stdio::kPipe;
  auto daemon = ChildProcess::start(options);
  if (!daemon) throw std::runtime_error("dbus-daemon: " + daemon.error());
  daemon_.emplace(std::move(*daemon));
  UniqueFd out = daemon_->take_stdout();
  std::string pending;
  std::vector<std::string> lines;
  // Waits up to 20 s for the first line, which holds the bus address.
  read_lines(out.get(), pending, lines, 20s, [&] { return !lines.empty(); });
  if (lines.empty()) throw std::runtime_error("dbus-daemon did not report its address");
  address_ = lines.front();
}

StandInSessionManager::StandInSessionManager(const PrivateSessionBus& bus) {
  ChildOptions options;
  options.argv = {TAVRINO_STAND_IN_SESSION_MANAGER};
  options.in = Stdio::kPipe;  // the service ends when this closes
  options.out = Stdio::kPipe;
  options.err = Stdio::kInherit;
  options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  auto service = ChildProcess::start(options);
  if (!service) throw std::runtime_error("stand-in session manager: " + service.error());
  service_.emplace(std::move(*service));
  out_ = service_->take_stdout();
  // The first line must be "ready". It is then erased, so lines_ holds only the calls that follow.
  read_for(20s);
  if (lines_.empty() || lines_.front() != "ready")
    throw std::runtime_error("the stand-in session manager did not take its name");
  lines_.erase(lines_.begin());
}

void StandInSessionManager::read_for(std::chrono::milliseconds limit) {
  const std::size_t before = lines_.size();
  // Returns as soon as at least one new line has arrived, or when the limit passes.
  read_lines(out_.get(), pending_, lines_, limit, [&] { return lines_.size() > before; });
}

std::vector<std::string> StandInSessionManager::calls(std::size_t count,
                                                      std::chrono::milliseconds limit) {
  // Returns every line gathered so far, earlier ones included. If the limit passes first, it may
  // return fewer than count.
  read_lines(out_.get(), pending_, lines_, limit, [&] { return lines_.size() >= count; });
  return lines_;
}

}  // namespace tavrino::testing
