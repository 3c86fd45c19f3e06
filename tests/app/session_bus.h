#pragma once
// A private D-Bus session bus for one test, and the stand-in inhibit service on it: the
// program's session-wide behaviour (one copy per session, keeping the computer awake) seen
// without touching the machine's own session.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "support/test_app.h"

namespace tavrino::testing {

// dbus-daemon on a socket in its own folder, with no services to start on demand.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  const std::string& address() const { return address_; }  // "unix:path=..."

 private:
  TempFolder folder_;
  std::optional<ChildProcess> daemon_;
  std::string address_;
};

// The stand-in session manager (tests/app/stand_in_session_manager.cpp) on `bus`; its lines,
// "Inhibit\t..." and "Uninhibit\t...", in the order it received the calls.
class StandInSessionManager {
 public:
  explicit StandInSessionManager(const PrivateSessionBus& bus);
  // Every line received so far, waiting up to `limit` until there are at least `count`.
  std::vector<std::string> calls(std::size_t count = 0,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::optional<ChildProcess> service_;
  UniqueFd out_;
  std::string pending_;
  std::vector<std::string> lines_;
  void read_for(std::chrono::milliseconds limit);
};

}  // namespace tavrino::testing
