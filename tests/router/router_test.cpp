/*
 * Tests Application and its router in process with a TestApp. It checks the order and uniqueness
 * of state registration, the setup failure wording, and how route answers. A sync command calls
 * back before route returns, an async one from another thread, and an unknown name returns false
 * without calling back.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "capturon/capturon_state.h"
#include "engine/upload/report_upload_state.h"
#include "lib/application.h"
#include "support/test_app.h"
#include "vault/vault_state.h"

namespace tavrino {
namespace {

// The three states are VaultState, ReportUploadState and CapturonState, in that order.
TEST(Application, RegistersTheThreeStatesOnceInOrder) {
  testing::TestApp app;
  Application application(app);
  auto order = application.states().registration_order();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], std::type_index(typeid(VaultState)));
  EXPECT_EQ(order[1], std::type_index(typeid(ReportUploadState)));
  EXPECT_EQ(order[2], std::type_index(typeid(CapturonState)));
}

// The second manage of the same type ends the process with "registered twice". EXPECT_DEATH runs
// it in a child, so this test process goes on.
TEST(Application, RegisteringAStateTwiceStopsTheProgram) {
  StateRegistry registry;
  registry.manage(std::make_unique<VaultState>());
  EXPECT_DEATH(registry.manage(std::make_unique<VaultState>()), "registered twice");
}

TEST(Application, SetupFailureTextLeadsWithTheShellsWords) {
  EXPECT_EQ(setup_failure_text("Temporärer Audioordner ist ein Symlink."),
            "Failed to setup app: error encountered during setup hook: Temporärer Audioordner ist ein Symlink.");
}

TEST(Router, SyncCommandsAnswerInsideTheCall) {
  testing::TestApp app;
  Application application(app);
  std::optional<CommandAnswer> answer;
  // The answer is already set when route returns, so no waiting is needed.
  EXPECT_TRUE(application.router().route("app_status", "{}", [&](CommandAnswer a) { answer = std::move(a); }));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(*answer);
  EXPECT_EQ(answer->value(), "\"local\"");
}

TEST(Router, UnknownNamesAreLeftToTheShell) {
  testing::TestApp app;
  Application application(app);
  bool answered = false;
  // The callback is never called: the caller forms the not-found text itself with
  // command_not_found_text.
  EXPECT_FALSE(application.router().route("App_status", "{}", [&](CommandAnswer) { answered = true; }));
  EXPECT_FALSE(answered);
  EXPECT_EQ(command_not_found_text("App_status"), "Command App_status not found");
}

TEST(Router, AsyncCommandsAnswerFromTheirOwnTask) {
  testing::TestApp app;
  Application application(app);
  std::promise<std::pair<std::thread::id, CommandAnswer>> done;
  // Wrong argument kinds are answered by the task as well: decoding happens there.
  EXPECT_TRUE(application.router().route("stop_capturon", R"({"id": 5})", [&](CommandAnswer a) {
    done.set_value({std::this_thread::get_id(), std::move(a)});
  }));
  auto [thread, answer] = done.get_future().get();
  EXPECT_NE(thread, std::this_thread::get_id());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "invalid args `id` for command `stop_capturon`: invalid type: integer `5`, expected a string");
  // Lets the task finish before the application and the test's locals are destroyed.
  application.tasks().wait_idle();
}

TEST(Router, MalformedArgumentTextIsAnsweredNotCrashed) {
  testing::TestApp app;
  Application application(app);
  std::optional<CommandAnswer> answer;
  // "[1,2" is not valid JSON. read_capturon is sync, so its error answer is already there when
  // route returns.
  application.router().route("read_capturon", "[1,2", [&](CommandAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace tavrino
