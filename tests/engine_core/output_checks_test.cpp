/*
 * Tests the post-processing of model output: heading normalisation, whole-word search, the
 * documentation and report checks that prompt phrases switch on, and the correction step that asks
 * the model at most once. ScriptedModel records each request, so the tests can assert the system
 * prompt, a temperature of zero and the exact user message. That message is the original prompt,
 * then a correction instruction naming the issues, then the text wrapped by llm_user_data. Issue
 * lists are compared with EXPECT_EQ on whole vectors, so their order and any duplicates are part
 * of what is tested.
 */
#include "engine/output_checks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prompts.h"
#include "scripted_model.h"

namespace tavrino {
namespace {
using testing::RecordedCall;
using testing::ScriptedModel;
using Issues = std::vector<std::string>;

// A line becomes bold only when its number signs are followed by a space and some text. "#Befund",
// a tab after the sign, or only blanks after it leave the line unchanged. CRLF becomes LF, other
// lines keep their spaces, blank lines stay, and the final newline is dropped.
TEST(NormalizeOutputHeadings, OnlyNumberSignHeadingsWithABlankBecomeBold) {
  struct Case {
    std::string text;
    std::string normalised;
  };
  const Case cases[] = {
      {"## Befund", "**Befund**"},
      {"  ### Verlauf und Plan  ", "**Verlauf und Plan**"},
      {"#Befund", "#Befund"},
      {"#", "#"},
      {"###   ", "###   "},
      {"#\tBefund", "#\tBefund"},
      {"Einleitung.\r\n# Befund\n  - Punkt  \n", "Einleitung.\n**Befund**\n  - Punkt  "},
      {"a\n\nb", "a\n\nb"},
  };
  // Streaming the input names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(normalize_output_headings(c.text), c.normalised) << c.text;
}

// The search lower-cases both sides, so "PATIENT" and "DER PATIENT" match. A hit needs no letter
// or digit next to it, Unicode letters included, so "Patienté", "ÜberPatient" and "Patient2" fail
// while "Patient_in" matches.
TEST(ContainsWord, WholeWordsAfterFullLowerCasing) {
  struct Case {
    std::string text;
    std::string word;
    bool found;
  };
  const Case cases[] = {
      {"Der Patient berichtet", "patient", true},
      {"Die Patientin berichtet", "patient", false},
      {"die Patienten berichten", "patient", false},
      {"zum Patient.", "patient", true},
      {"(Patient)", "patient", true},
      {"PATIENT", "patient", true},
      {"Patient_in", "patient", true},  // an underscore is not a letter
      {"Patient2", "patient", false},   // a digit is
      {"Patienté", "patient", false},   // so is any Unicode letter
      {"ÜberPatient", "patient", false},
      {"Patientin und Patient", "patient", true},  // a later occurrence counts
      {"DER PATIENT", "der patient", true},
      {"", "patient", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contains_word(c.text, c.word), c.found) << c.text << " / " << c.word;
  }
}

// kStructured carries the phrases that switch on all four structure checks, the next two constants
// each switch on one gender rule, and kGood passes every structure check.
const std::string kStructured =
    "Schreibe mit maximal zwei Saetzen Einleitung und Zwischenueberschriften.";
const std::string kFeminine = "Verwende ausschliesslich weibliche Formen.";
const std::string kMasculine = "Verwende ausschliesslich maennliche Formen.";
const std::string kGood =
    "Die Patientin berichtet von Schlafproblemen. Sie wirkt belastet.\n**Befund**\n- Unruhe\n";

// Issues come in a fixed order: gender, introduction, headings, bullets, number signs. Each gender
// rule adds its own entry, so breaking both yields the same message twice. A fragment of the
// structure sentence switches nothing on. The custom template marker turns the structure checks
// off but leaves the gender rule on.
TEST(DocumentationIssues, ChecksSwitchedOnByPromptPhrases) {
  struct Case {
    const char* name;
    std::string text;
    std::string prompt;
    Issues issues;
  };
  // "Kurzer Satz." shows that one short piece is flagged, and an introduction may run across line
  // breaks. "**B**x" and "****" are not counted as headings, while "* a" does count as a bullet.
  const Case cases[] = {
      {"no phrase, no check", "# Text", "Dokumentiere.", {}},
      {"feminine form kept", "Die Patientin berichtet.", kFeminine, {}},
      {"masculine word under the feminine rule",
       "Der Patient berichtet.",
       kFeminine,
       {"falsche Patient:innen-Anrede"}},
      {"klient under the feminine rule",
       "Mit dem Klient gesprochen.",
       kFeminine,
       {"falsche Patient:innen-Anrede"}},
      {"feminine word under the masculine rule",
       "Die Klientin kam.",
       kMasculine,
       {"falsche Patient:innen-Anrede"}},
      {"both rules, both broken",
       "Patient und Patientin",
       kFeminine + kMasculine,
       {"falsche Patient:innen-Anrede", "falsche Patient:innen-Anrede"}},
      {"well structured", kGood, kStructured, {}},
      {"one short piece is no sentence",
       "Kurzer Satz.\n**Befund**\n- Punkt",
       kStructured,
       {"Einleitung nicht maximal zwei Saetze"}},
      {"three sentences",
       "Eins zwei drei. Vier fuenf sechs! Sieben acht neun?\n**B**x\n* a",
       kStructured,
       {"Einleitung nicht maximal zwei Saetze",
        "fehlende fett formatierte Zwischenueberschriften"}},
      {"introduction runs over lines",
       "Die Patientin berichtet\nvon Sorgen. Sie\nschlaeft kaum.\n**Befund**\n- a",
       kStructured,
       {}},
      {"text starts with a heading",
       "**Befund**\n- Punkt",
       kStructured,
       {"Einleitung nicht maximal zwei Saetze"}},
      {"a bold line of four bytes is no heading",
       "Die Patientin berichtet viel.\n****\n- a",
       kStructured,
       {"fehlende fett formatierte Zwischenueberschriften"}},
      {"no bullets",
       "Die Patientin berichtet viel.\n**Befund**\nText",
       kStructured,
       {"fehlende Stichpunkte"}},
      {"number-sign line",
       "Die Patientin berichtet viel.\n**Befund**\n- a\n#Plan",
       kStructured,
       {"Markdown-Ueberschriften statt Fettschrift"}},
      {"everything broken",
       "#Plan",
       kStructured,
       {"Einleitung nicht maximal zwei Saetze", "fehlende fett formatierte Zwischenueberschriften",
        "fehlende Stichpunkte", "Markdown-Ueberschriften statt Fettschrift"}},
      {"one structure phrase alone", "#Plan", "maximal zwei Saetzen", {}},
      {"custom template: gender only",
       "#Plan mit dem Patient",
       kStructured + kFeminine + " TAVRINO_CUSTOM_TEMPLATE",
       {"falsche Patient:innen-Anrede"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(documentation_constraint_issues(c.text, c.prompt), c.issues) << c.name;
  }
}

// The report checks need the form phrase. The full form needs section numbers 1. to 6., and the
// continuation phrase, written with ü or with ue, needs only 1. to 3. Numbers are found as
// substrings, so "21." supplies "1.". Bullets and number-sign lines, indented or not, are each
// reported once.
TEST(ReportIssues, KbvSectionsAndForm) {
  const std::string kbv = "Bericht an den Gutachter (KBV, Muster PTV 3).";
  const std::string continuation = kbv + " Bericht zum Fortführungsantrag";
  const std::string continuation_ascii = kbv + " Bericht zum Fortfuehrungsantrag";
  struct Case {
    const char* name;
    std::string text;
    std::string prompt;
    Issues issues;
  };
  const Case cases[] = {
      {"without the form phrase nothing is checked", "- a\n# b", "Bericht", {}},
      {"all six sections", "1. a 2. b 3. c 4. d 5. e 6. f", kbv, {}},
      {"section 4 missing", "1. a 2. b 3. c 5. e 6. f", kbv, {"fehlende KBV-Pflichtabschnitte"}},
      {"continuation needs three", "1. a 2. b 3. c", continuation, {}},
      {"continuation, umlaut-free phrase", "1. a 2. b 3. c", continuation_ascii, {}},
      {"numbers found inside others", "21. a 12. b 13. c", continuation, {}},
      {"continuation missing 3", "1. a 2. b", continuation, {"fehlende KBV-Pflichtabschnitte"}},
      {"bullets and number signs, once each",
       "1. 2. 3.\n- a\n* b\n  # c\n#d",
       continuation,
       {"Aufzaehlungen statt Fliesstext", "Markdown-Ueberschriften statt Fettschrift"}},
      {"all three issues",
       "- a\n#b",
       kbv,
       {"fehlende KBV-Pflichtabschnitte", "Aufzaehlungen statt Fliesstext",
        "Markdown-Ueberschriften statt Fettschrift"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report_constraint_issues(c.text, c.prompt), c.issues) << c.name;
  }
}

// Trace: the input normalises to "Kurz.\n**Befund**\n- a", and its only issue is the short
// introduction. That one issue goes into the instruction, and the normalised text goes into the
// data block. The reply is trimmed and normalised but not checked again.
TEST(CorrectDocumentation, ExactlyOneCorrectionCallWhenIssuesExist) {
  ScriptedModel model([](const RecordedCall&) -> Result<std::string> {
    return std::string("  Die Patientin kam. Sie sprach.\n## Befund\n- a  ");
  });
  auto text = correct_documentation_if_needed(model.call(), "Kurz.\n## Befund\n- a", kStructured);
  ASSERT_TRUE(text) << text.error();
  // The corrected text is normalised once more, and not checked again.
  EXPECT_EQ(*text, "Die Patientin kam. Sie sprach.\n**Befund**\n- a");
  ASSERT_EQ(model.calls.size(), 1u);
  const RecordedCall& call = model.calls[0];
  EXPECT_EQ(call.system, prompts::kDocumentationSystemPrompt);
  EXPECT_FLOAT_EQ(call.temperature, 0.0f);
  EXPECT_EQ(call.user,
            kStructured + "\n\n" +
                prompts::documentation_correction("Einleitung nicht maximal zwei Saetze") + "\n\n" +
                llm_user_data("Zu korrigierende Sitzungsdokumentation", "Kurz.\n**Befund**\n- a"));
  // The issue text is placed verbatim after "Korrigiere: " and is followed by ". ".
  EXPECT_TRUE(prompts::documentation_correction("x, y").starts_with(
      "Ueberarbeite die vorhandene Sitzungsdokumentation ausschliesslich formal. Korrigiere: x, "
      "y. "));
}

// With no issues the text is still trimmed and normalised, and the model is never called.
TEST(CorrectDocumentation, NoIssuesNoCall) {
  ScriptedModel model([](const RecordedCall&) { return Result<std::string>(std::string("x")); });
  auto text = correct_documentation_if_needed(model.call(), "\n" + kGood + "\n", kStructured);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      "Die Patientin berichtet von Schlafproblemen. Sie wirkt belastet.\n**Befund**\n- Unruhe");
  EXPECT_TRUE(model.calls.empty());
}

// A failed call and a blank reply both end in success with the unchanged text, after exactly one
// call.
TEST(CorrectDocumentation, FailedOrEmptyCorrectionKeepsTheText) {
  for (Result<std::string> reply :
       {Result<std::string>(fail("Server weg")), Result<std::string>(std::string(" \n"))}) {
    // The lambda captures reply by reference, so each loop pass answers with its own result.
    ScriptedModel model([&](const RecordedCall&) { return reply; });
    auto text = correct_documentation_if_needed(model.call(), "#Plan", kStructured);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, "#Plan");
    EXPECT_EQ(model.calls.size(), 1u);
  }
}

// Under the custom template, number-sign headings survive in both the input and the reply. The
// request uses custom_documentation_correction, and it carries the original text without bold
// conversion.
TEST(CorrectDocumentation, CustomTemplateKeepsItsHeadingsAndUsesItsOwnWording) {
  const std::string prompt = kStructured + kFeminine + " TAVRINO_CUSTOM_TEMPLATE";
  ScriptedModel model([](const RecordedCall&) -> Result<std::string> {
    return std::string("# Anlass\nDie Patientin kam.");
  });
  auto text = correct_documentation_if_needed(model.call(), "# Anlass\nDer Patient kam.", prompt);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "# Anlass\nDie Patientin kam.");
  ASSERT_EQ(model.calls.size(), 1u);
  EXPECT_NE(model.calls[0].user.find(
                prompts::custom_documentation_correction("falsche Patient:innen-Anrede")),
            std::string::npos);
  EXPECT_NE(model.calls[0].user.find("# Anlass\nDer Patient kam."), std::string::npos);
  EXPECT_TRUE(prompts::custom_documentation_correction("x").starts_with(
      "Korrigiere ausschließlich folgende formale Verstöße: x. "));
}

// Input that is blank after trimming is an error, and no model call is made.
TEST(CorrectDocumentation, EmptyModelTextIsAnError) {
  ScriptedModel model([](const RecordedCall&) { return Result<std::string>(std::string("x")); });
  auto text = correct_documentation_if_needed(model.call(), " \n\t", kStructured);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.");
  EXPECT_TRUE(model.calls.empty());
}

// correct_report_if_needed returns a plain string, so every failure falls back to a text and never
// to an error. In the "no issues" case the whole line was a heading and comes back bold. A failed
// call returns the normalised input, while a blank reply returns the input unchanged.
TEST(CorrectReport, OneCallWhenIssuesExistAndNeverFails) {
  const std::string prompt = "KBV, Muster PTV 3";
  struct Case {
    const char* name;
    std::string text;
    Result<std::string> reply;
    std::string result;
    std::size_t calls;
  };
  const Case cases[] = {
      {"no issues", "## 1. a 2. b 3. c 4. d 5. e 6. f", std::string("unused"),
       "**1. a 2. b 3. c 4. d 5. e 6. f**", 0},
      {"corrected", "- 1.", std::string(" # 1. 2. 3. 4. 5. 6. \n"), "**1. 2. 3. 4. 5. 6.**", 1},
      {"failed correction", "## Bericht\n- 1.", fail("weg"), "**Bericht**\n- 1.", 1},
      {"empty correction", "- 1.", std::string("  "), "- 1.", 1},
  };
  for (const Case& c : cases) {
    ScriptedModel model([&](const RecordedCall&) { return c.reply; });
    EXPECT_EQ(correct_report_if_needed(model.call(), c.text, prompt), c.result) << c.name;
    ASSERT_EQ(model.calls.size(), c.calls) << c.name;
    // Without a call there is no recorded request to inspect.
    if (c.calls == 0) continue;
    EXPECT_EQ(model.calls[0].system, prompts::kReportSystemPrompt);
    EXPECT_FLOAT_EQ(model.calls[0].temperature, 0.0f);
    // The request opens with the report prompt and the fixed report correction wording.
    EXPECT_TRUE(model.calls[0].user.starts_with(
        prompt + "\n\nUeberarbeite den vorhandenen Bericht ausschliesslich formal. Korrigiere: "))
        << c.name;
    // The data block holds the normalised input, so the model never sees number-sign headings that
    // the check already handled.
    EXPECT_TRUE(model.calls[0].user.ends_with(
        llm_user_data("Zu korrigierender Bericht", normalize_output_headings(c.text))))
        << c.name;
  }
}

}  // namespace
}  // namespace tavrino
