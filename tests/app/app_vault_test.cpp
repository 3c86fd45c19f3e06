// One pass through the vault gate of a real run: set up, lock, unlock with the recovery key.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "app/app_under_test.h"
#include "app/stored_workspace.h"
#include "support/session_document.h"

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

// Waits up to `seconds` for `done`, checking every 100 ms.
template <typename Done>
bool eventually(Done&& done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The vault set up and the page's own first document (its templates and profile) as stored.
std::optional<std::string> first_stored_document(AppUnderTest& app, const std::string& password) {
  app.skip_onboarding();
  app.set_up_vault(password);
  std::optional<std::string> own;
  eventually([&] { return (own = stored_workspace(app.data_folder(), password)).has_value(); });
  return own;
}

// Locks, stores `document` under the vault's key and unlocks: the page loads it as a practice's
// own. True once `entries` recordings are listed within `seconds`.
bool reopened_with(AppUnderTest& app, const std::string& password, const std::string& document,
                   int entries, int seconds) {
  WebDriverSession& page = app.page();
  page.click("[data-action=\"toggle-local-menu\"]");
  page.click("[data-action=\"lock-vault\"]");
  page.wait_for("[data-gate-screen=\"unlock\"]");
  if (!store_workspace(app.data_folder(), password, document)) return false;
  page.type("#vault-password", password);
  page.click("[data-gate-submit]");
  page.wait_for(".app-shell");
  return eventually(
      [&] {
        return page.execute(
                       "return document.querySelectorAll('[data-sidebar-list] "
                       "[data-recording]').length;")
                   .get<int>() == entries;
      },
      seconds);
}

// The second listed entry opened, once its title `shown` is on screen.
bool second_entry_opened(WebDriverSession& page, const std::string& shown, int seconds) {
  page.execute(
      "document.querySelectorAll('[data-sidebar-list] [data-recording]')[1].click(); return 0;");
  return eventually([&] { return page.text("[data-edit-session-title]") == shown; }, seconds);
}

// The open entry's title replaced as a person does it: click, type, Enter.
void retitle_open_entry(WebDriverSession& page, const std::string& title) {
  page.execute(R"JS(
    const title = document.querySelector('[data-edit-session-title]');
    title.click();
    title.textContent = arguments[0];
    title.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return 0;
  )JS",
               nlohmann::json::array({title}));
}

TEST(AppVault, ALargeWorkspaceIsShownFromItsOutlineAndAnEditKeepsEveryOtherByte) {
  // A workspace over a megabyte reaches the page as an outline, its transcripts and segments
  // staying in the web process until an entry is opened: every entry must be listed, an opened
  // transcript shown, and a title edited in one entry stored with every other byte as it was.
  AppUnderTest app;
  WebDriverSession& page = app.page();
  const std::string password = "korrekt-pferd-12";
  const std::filesystem::path folder = app.data_folder();
  const std::optional<std::string> own = first_stored_document(app, password);
  ASSERT_TRUE(own);

  // The page's own document (its templates and profile) with the recordings in it.
  constexpr int kRecordings = 24;
  const std::optional<std::string> with = with_recordings(*own, kRecordings);
  ASSERT_TRUE(with) << *own;
  const std::string& document = *with;
  ASSERT_GT(document.size(), std::size_t{2} << 20);
  ASSERT_TRUE(reopened_with(app, password, document, kRecordings, 10));

  // The second entry ("Sitzung 23"), its transcript opened.
  ASSERT_TRUE(second_entry_opened(page, "Sitzung 23", 10));
  page.click("[data-tab=\"transcript\"]");
  const std::string opening = session_document_detail::transcript(22, 200).substr(0, 40);
  ASSERT_TRUE(eventually([&] {
    return page.text("[data-document-panel]").find(opening) != std::string::npos;
  })) << page.text("[data-document-panel]");

  retitle_open_entry(page, "Sitzung „geändert“");
  std::string expected = document;
  const std::string old_title = "\"title\":\"Sitzung 23\"";
  expected.replace(expected.find(old_title), old_title.size(), "\"title\":\"Sitzung „geändert“\"");
  std::optional<std::string> stored;
  ASSERT_TRUE(eventually([&] {
    stored = stored_workspace(folder, password);
    return stored && *stored != document;
  })) << "the edit was not stored";
  ASSERT_EQ(stored->size(), expected.size());
  const auto differ = std::mismatch(stored->begin(), stored->end(), expected.begin());
  EXPECT_TRUE(differ.first == stored->end())
      << "first difference at byte " << (differ.first - stored->begin()) << ": "
      << std::string(differ.first, stored->end()).substr(0, 200);
}

TEST(AppVault, AWorkspaceOfYearsIsLoadedAndSavedWhole) {
  // About 1,900 sessions, some 300 MB: past what a call to the program once could carry, so
  // that every save of a practice's workspace failed from its second year on.
  AppUnderTest app;
  WebDriverSession& page = app.page();
  const std::string password = "korrekt-pferd-12";
  const std::filesystem::path folder = app.data_folder();
  std::optional<std::string> own = first_stored_document(app, password);
  ASSERT_TRUE(own);

  constexpr int kRecordings = 1'900;
  std::optional<std::string> document = with_recordings(*own, kRecordings);
  own.reset();
  ASSERT_TRUE(document);
  ASSERT_GT(document->size(), std::size_t{290'000'000});
  ASSERT_TRUE(reopened_with(app, password, *document, kRecordings, 180));

  // The second entry's title edited: the save carries the whole document again.
  const std::string old_title = "\"title\":\"Sitzung " + std::to_string(kRecordings - 1) + "\"";
  ASSERT_TRUE(second_entry_opened(page, "Sitzung " + std::to_string(kRecordings - 1), 60));
  retitle_open_entry(page, "Sitzung im zweiten Jahr");
  const std::string new_title = "\"title\":\"Sitzung im zweiten Jahr\"";
  // Watched by its size (the text's and the blob's 40 bytes): decrypting 300 MB on every look
  // would slow the run it watches.
  const std::size_t edited_size = document->size() - old_title.size() + new_title.size();
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        return std::filesystem::file_size(folder / "workspace.vault", ec) == edited_size + 40;
      },
      180))
      << "the edit was not stored";
  const std::optional<std::string> stored = stored_workspace(folder, password);
  ASSERT_TRUE(stored);
  // Every byte as loaded but the title, compared in place: a copy of 300 MB is no help here.
  const std::size_t at = document->find(old_title);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(stored->size(), edited_size);
  EXPECT_TRUE(std::string_view(*stored).substr(0, at) == std::string_view(*document).substr(0, at));
  EXPECT_TRUE(std::string_view(*stored).substr(at, new_title.size()) == new_title);
  EXPECT_TRUE(std::string_view(*stored).substr(at + new_title.size()) ==
              std::string_view(*document).substr(at + old_title.size()))
      << "the rest of the document changed";
}

}  // namespace
}  // namespace tavrino::testing
