// One pass through the vault gate of a real run: set up, lock, unlock with the recovery key.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/app_under_test.h"

namespace tavrino::testing {
namespace {

TEST(AppVault, SetUpLockAndUnlockWithTheRecoveryKey) {
  AppUnderTest app;
  WebDriverSession& page = app.page();
  const std::string password = "korrekt-pferd-12";
  app.skip_onboarding();

  page.wait_for("[data-gate-screen=\"setup\"]");
  page.type("#vault-password", password);
  page.type("#vault-confirm", password);
  page.click("[data-gate-submit]");
  const std::string key = page.text("[data-recovery-key]");
  ASSERT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
  EXPECT_TRUE(std::filesystem::exists(app.data_folder() / "vault.json"));
  page.click("[data-gate-action=\"recovery-saved\"]");
  page.wait_for(".app-shell");

  page.click("[data-action=\"toggle-local-menu\"]");
  page.click("[data-action=\"lock-vault\"]");
  page.wait_for("[data-gate-screen=\"unlock\"]");
  EXPECT_FALSE(page.exists(".app-shell"));

  page.click("[data-gate-action=\"use-recovery\"]");
  page.answer_prompt(key);
  page.wait_for(".app-shell");
  EXPECT_FALSE(page.exists("[data-gate-screen]"));
  // The workspace is saved encrypted once the page has loaded it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(app.data_folder() / "workspace.vault") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(std::filesystem::exists(app.data_folder() / "workspace.vault"));
}

}  // namespace
}  // namespace tavrino::testing
