// While a recording runs the window keeps the computer from suspending and idling: one
// inhibitor held with the session, released when the recording ends and when the program ends.

#include <gtest/gtest.h>

#include <sstream>

#include "app/app_under_test.h"
#include "app/session_bus.h"
#include "app/x11_windows.h"

namespace tavrino::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kInvoke = R"JS(
  const [cmd, args, done] = arguments;
  window.__TAVRINO_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (error) => done({ error }));
)JS";

json set_power_state(AppUnderTest& app, bool active) {
  return app.page().execute_async(kInvoke,
                                  json::array({"set_recording_power_state", {{"active", active}}}));
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
  return out;
}

// GTK_APPLICATION_INHIBIT_SUSPEND | GTK_APPLICATION_INHIBIT_IDLE
constexpr const char* kSuspendAndIdle = "12";

TEST(KeepAwake, OneInhibitorWhileARecordingRunsReleasedAtItsEndAndAtExit) {
  PrivateSessionBus bus;
  StandInSessionManager session(bus);
  AppUnderTest app({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"GTK_USE_PORTAL", "0"}});
  app.wait_for_page();
  const json null_answer = {{"ok", nullptr}};

  EXPECT_EQ(set_power_state(app, true), null_answer);
  EXPECT_EQ(set_power_state(app, true), null_answer);  // a second recording starts
  EXPECT_EQ(set_power_state(app, false), null_answer);
  EXPECT_EQ(set_power_state(app, false), null_answer);  // a failed start reports false again
  EXPECT_EQ(set_power_state(app, true), null_answer);
  std::vector<std::string> calls = session.calls(3);
  ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);

  const auto first = fields(calls[0]);
  ASSERT_EQ(first.size(), 6u) << calls[0];
  EXPECT_EQ(first[0], "Inhibit");
  EXPECT_EQ(first[1], "de.tavrino.lokal");
  EXPECT_NE(first[2], "0") << "the inhibitor names no window";
  EXPECT_EQ(first[3], "Aufnahme läuft");
  EXPECT_EQ(first[4], kSuspendAndIdle);
  EXPECT_EQ(calls[1], "Uninhibit\t" + first[5]);  // one release for both trues
  const auto again = fields(calls[2]);
  ASSERT_EQ(again.size(), 6u) << calls[2];
  EXPECT_EQ(again[0], "Inhibit");

  // The user closes the window while a recording still holds the inhibitor.
  ASSERT_TRUE(close_top_level_window(app.display().name(), "Tavrino Lokal"));
  calls = session.calls(4);
  ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[3], "Uninhibit\t" + again[5]);
}

TEST(KeepAwake, AnswersNullWhereTheSessionCannotHoldAnInhibitor) {
  PrivateSessionBus bus;  // stays without an inhibit service
  struct Case {
    const char* name;
    std::string bus_address;
  };
  const Case cases[] = {{"no session bus", "disabled:"},
                        {"a session bus without the service", bus.address()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppUnderTest app({{"DBUS_SESSION_BUS_ADDRESS", c.bus_address}, {"GTK_USE_PORTAL", "0"}});
    app.wait_for_page();
    for (bool active : {false, true, true, false, true}) {
      EXPECT_EQ(set_power_state(app, active), json({{"ok", nullptr}})) << active;
    }
    EXPECT_EQ(app.page().execute_async(kInvoke, json::array({"app_status", json::object()})),
              json({{"ok", "local"}}));
  }
}

}  // namespace
}  // namespace tavrino::testing
