// The page writes the prompts; the engine decides from fixed phrases in them which output
// checks to run. This test feeds prompts built by the page's own builders (written by
// write_page_prompts.mjs into the folder named by PAGE_PROMPTS_DIR) to the engine's check code
// and asserts that exactly the checks each prompt asks for are switched on.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/output_checks.h"

namespace tavrino {
namespace {

std::filesystem::path prompts_folder() {
  const char* folder = std::getenv("PAGE_PROMPTS_DIR");
  return folder ? folder : "";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool has_issue(const std::vector<std::string>& issues, const std::string& issue) {
  return std::find(issues.begin(), issues.end(), issue) != issues.end();
}

// Probe texts, each breaking exactly one rule that a switch can turn on.
const std::string kMasculineWording = "Der Patient berichtet von Schlafproblemen.";
const std::string kFeminineWording = "Die Patientin berichtet von Schlafproblemen.";
const std::string kUnstructured = "Die behandelte Person berichtet von Schlafproblemen.";
const std::string kNumberSignHeading =
    "Einleitung der Sitzung mit mehreren Worten.\n## Befund\n- Unruhe";
const std::string kNoSections = "Ein Bericht ohne nummerierte Abschnitte.";
const std::string kThreeSections = "1. Verlauf\n\n2. Befund\n\n3. Planung";

struct Switches {
  bool first = false, second = false, third = false, fourth = false;
  bool operator==(const Switches&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Switches& s) {
  return out << s.first << ' ' << s.second << ' ' << s.third << ' ' << s.fourth;
}

Switches documentation_switches(const std::string& prompt) {
  Switches seen;
  const std::string wrong_gender = "falsche Patient:innen-Anrede";
  seen.first = has_issue(documentation_constraint_issues(kMasculineWording, prompt), wrong_gender);
  seen.second = has_issue(documentation_constraint_issues(kFeminineWording, prompt), wrong_gender);
  seen.third =
      has_issue(documentation_constraint_issues(kUnstructured, prompt), "fehlende Stichpunkte");
  // The user's own template keeps its headings as written; the standard form turns them bold.
  const ModelCall no_model = [](std::string_view, std::string_view, float) -> Result<std::string> {
    return fail("kein Modell");
  };
  auto final_text = correct_documentation_if_needed(no_model, kNumberSignHeading, prompt);
  EXPECT_TRUE(final_text);
  seen.fourth = final_text && final_text->find("## Befund") != std::string::npos;
  return seen;
}

Switches report_switches(const std::string& prompt) {
  Switches seen;
  const std::string missing = "fehlende KBV-Pflichtabschnitte";
  seen.first = has_issue(report_constraint_issues(kNoSections, prompt), missing);
  // Three sections satisfy only the continuation form (numbers 1. to 3.).
  seen.second = seen.first && !has_issue(report_constraint_issues(kThreeSections, prompt), missing);
  return seen;
}

TEST(PagePromptContract, EachPromptSwitchesOnExactlyTheChecksItAsksFor) {
  const std::filesystem::path folder = prompts_folder();
  ASSERT_FALSE(folder.empty()) << "PAGE_PROMPTS_DIR is not set";
  std::ifstream cases(folder / "cases.txt");
  ASSERT_TRUE(cases) << "no cases.txt in " << folder;
  std::size_t documentation = 0, reports = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string kind, name;
    Switches expected;
    fields >> kind >> name >> expected.first >> expected.second;
    const std::string prompt = read_file(folder / (name + ".txt"));
    ASSERT_FALSE(prompt.empty()) << name;
    if (kind == "documentation") {
      fields >> expected.third >> expected.fourth;
      EXPECT_EQ(documentation_switches(prompt), expected) << name;
      ++documentation;
    } else {
      ASSERT_EQ(kind, "report") << line;
      EXPECT_EQ(report_switches(prompt), expected) << name;
      ++reports;
    }
  }
  // Both builders must have written something, or the contract was not checked at all.
  EXPECT_GT(documentation, 0u);
  EXPECT_GT(reports, 0u);
}

}  // namespace
}  // namespace tavrino
