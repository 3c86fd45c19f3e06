/*
 * Checks the command table against a fixed list of names and modes, exact lookup with
 * find_command, the argument checker's texts, and the permission manifest and window checks built
 * from that table. No application or router is involved: each test calls the table functions
 * directly. The argument test parses the text with CommandArgs::parse before check_arguments runs
 * against the spec found by name. A parse failure therefore stops that case at the parse
 * assertion, and every expected text comes from the checker.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "lib/command_table.h"
#include "lib/permissions.h"

namespace tavrino {
namespace {

using enum CommandMode;

// The whole map is compared at the end, so a command added, dropped or switched between kSync and
// kAsync fails the test.
TEST(CommandTable, HoldsExactlyTheCommandsOfThePageWithTheirModes) {
  const std::map<std::string, CommandMode> expected = {
      {"app_status", kSync}, {"vault_status", kAsync}, {"setup_vault", kAsync},
      {"unlock_vault", kAsync}, {"unlock_with_recovery", kAsync}, {"lock_vault", kSync},
      {"load_workspace", kAsync}, {"save_workspace", kAsync}, {"store_audio", kAsync},
      {"migrate_audio_files", kAsync}, {"open_audio_folder", kSync}, {"save_export", kAsync},
      {"download_consent_docx", kSync}, {"hardware_profile", kSync}, {"installed_models", kSync},
      {"uninstall_model", kAsync}, {"download_model", kAsync}, {"pause_model_download", kSync},
      {"cancel_model_download", kAsync}, {"model_download_progress", kSync}, {"run_engine", kAsync},
      {"begin_report_upload", kSync}, {"append_report_upload", kSync},
      {"release_report_uploads", kSync}, {"extract_report_documents", kAsync},
      {"start_capturon", kAsync}, {"stop_capturon", kAsync}, {"read_capturon", kSync},
      {"capturon_level", kSync}, {"release_capturon", kSync}, {"set_recording_power_state", kSync},
      {"interrupted_recordings", kAsync}, {"recover_capturon", kAsync},
      {"read_recovered_capturon", kSync}, {"remove_recovered_capturon", kAsync},
      {"store_recovered_capturon", kAsync},
  };
  // emplace returns false when the name is already in the map, so a table entry listed twice fails
  // here instead of being merged before the comparison.
  std::map<std::string, CommandMode> actual;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(actual.emplace(std::string(spec.name), spec.mode).second) << spec.name;
    // The bounds fit every expected name: "app_status" has 10 characters, and
    // "set_recording_power_state" and "remove_recovered_capturon" have 25.
    EXPECT_GE(spec.name.size(), 10u);
    EXPECT_LE(spec.name.size(), 25u);
  }
  EXPECT_EQ(actual, expected);
}

// Each near miss differs from a real name by case, a trailing space, being a prefix, an added
// suffix, being empty or using a hyphen. All must give nullptr, so lookup matches neither prefixes
// nor other cases.
TEST(CommandTable, NamesMatchWholeAndCaseSensitive) {
  for (const char* name : {"App_status", "app_status ", "app", "app_status_x", "", "vault-status"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
  EXPECT_NE(find_command("app_status"), nullptr);
}

// One command, its argument text and the checker's expected result.
struct ArgCase {
  const char* command;
  const char* args;
  const char* answer;  // nullptr: accepted
};

// The read_capturon cases show the order. With a string id, the string offset is named. Without
// id, id is named although offset is also wrong, so the first failing key in the spec's order is
// reported. In [0, 255, 256] the first value outside 0..255 is named.
TEST(CommandTable, ArgumentsAreCheckedInOrderWithTheConventionTexts) {
  const ArgCase cases[] = {
      {"stop_capturon", "{}",
       "invalid args `id` for command `stop_capturon`: command stop_capturon missing required key id"},
      {"read_capturon", R"({"id": "1", "offset": "5"})",
       "invalid args `offset` for command `read_capturon`: invalid type: string \"5\", expected u64"},
      {"read_capturon", R"({"offset": "5"})",
       "invalid args `id` for command `read_capturon`: command read_capturon missing required key id"},
      {"store_audio", R"({"filename": "a.m4a", "bytes": [0, 255, 256]})",
       "invalid args `bytes` for command `store_audio`: invalid value: integer `256`, expected u8"},
      {"append_report_upload", R"({"handle": "h", "offset": 0, "chunk": [-1]})",
       "invalid args `chunk` for command `append_report_upload`: invalid value: integer `-1`, expected u8"},
      {"begin_report_upload", R"({"filename": "a.pdf", "size": 1.5})",
       "invalid args `size` for command `begin_report_upload`: invalid type: floating point `1.5`, expected u64"},
      {"set_recording_power_state", R"({"active": 1})",
       "invalid args `active` for command `set_recording_power_state`: invalid type: integer `1`, expected a boolean"},
      {"release_report_uploads", R"({"handles": "a"})",
       "invalid args `handles` for command `release_report_uploads`: invalid type: string \"a\", expected a sequence"},
      {"setup_vault", R"({"password": null})",
       "invalid args `password` for command `setup_vault`: invalid type: null, expected a string"},
      {"download_model", R"({"modelId": "m", "repo": "r", "file": 3})",
       "invalid args `file` for command `download_model`: invalid type: integer `3`, expected a string"},
      // Accepted: extra keys, an absent or null optional key, any JSON value where any is asked.
      {"save_export", R"({"filename": "a", "content": "b", "confirmed": true})", nullptr},
      {"download_model", R"({"modelId": "m", "repo": "r"})", nullptr},
      {"download_model", R"({"modelId": "m", "repo": "r", "file": null})", nullptr},
      {"save_workspace", R"({"workspace": null})", nullptr},
      {"run_engine", R"({"request": [1, "x"]})", nullptr},
      {"append_report_upload", R"({"handle": "h", "offset": 0, "chunk": [0, 255]})", nullptr},
  };
  for (const auto& c : cases) {
    const CommandSpec* spec = find_command(c.command);
    ASSERT_NE(spec, nullptr) << c.command;
    // Every case is valid JSON, so this assertion only guards against a typo in the case text.
    auto args = CommandArgs::parse(c.command, c.args);
    ASSERT_TRUE(args) << c.args;
    auto checked = check_arguments(*spec, *args);
    if (c.answer == nullptr) {
      EXPECT_TRUE(checked) << c.command << " " << c.args << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.command << " " << c.args;
      EXPECT_EQ(checked.error(), c.answer);
    }
  }
}

// The manifest holds an allow and a deny entry for each command, named with hyphens in place of
// underscores. Grants number two more than the commands, and each begins with allow- or
// event:allow-.
TEST(Permissions, ManifestHasAnAllowAndADenyPerCommand) {
  auto manifest = permission_manifest();
  EXPECT_EQ(manifest.size(), 2 * command_table().size());
  std::set<std::string> names(manifest.begin(), manifest.end());
  for (const char* p : {"allow-vault-status", "deny-run-engine", "allow-start-capturon",
                        "allow-set-recording-power-state"}) {
    EXPECT_TRUE(names.count(p)) << p;
  }
  const auto& grants = capability_grants();
  EXPECT_EQ(grants.size(), command_table().size() + 2);
  for (const auto& g : grants) EXPECT_TRUE(g.rfind("allow-", 0) == 0 || g.rfind("event:allow-", 0) == 0) << g;
}

// Only the "main" label with a table name passes. The hyphenated, miscased and plugin-style names
// and another window's label all get the same ACL text, and event listening follows the same
// window rule.
TEST(Permissions, OnlyTheMainWindowMayCallOnlyTheTableCommands) {
  EXPECT_TRUE(check_command_permission("main", "run_engine"));
  const std::pair<const char*, const char*> refused[] = {
      {"main", "vault-status"},
      {"main", "App_status"},
      {"main", "plugin:window|set_title"},
      {"other", "app_status"},
  };
  for (const auto& [window, command] : refused) {
    auto checked = check_command_permission(window, command);
    ASSERT_FALSE(checked) << command;
    EXPECT_EQ(checked.error(), "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_TRUE(event_listening_allowed("main"));
  EXPECT_FALSE(event_listening_allowed("other"));
}

}  // namespace
}  // namespace tavrino
