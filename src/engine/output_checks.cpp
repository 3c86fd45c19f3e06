/*
 * Checks a model's documentation or report text against formal rules that phrases in the producing
 * prompt switch on, and asks the model for a fix when rules are broken. Both correct_* paths first
 * turn '#' heading lines into bold lines (documentation skips this for a custom template). They
 * then collect German issue texts from the matching *_constraint_issues function. Only when that
 * list is non-empty do they send the prompt, a correction instruction naming the comma-joined
 * issues and the text back through a ModelCall. The answer replaces the text only when the call
 * succeeds and its trimmed answer is non-empty.
 */
#include "engine/output_checks.h"

#include <array>

#include "engine/prompts.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace {

// Temperature passed to both correction calls.
constexpr float kCorrectionTemperature = 0.0f;

bool contains(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> markers) {
  for (std::string_view marker : markers) {
    if (line.starts_with(marker)) return true;
  }
  return false;
}

bool is_bullet(std::string_view line) { return starts_with_any(line, {"- ", "* "}); }

bool is_bold_heading(std::string_view line) {
  // More than four bytes are required so that a line of bare asterisks such as "****" is no
  // heading; "**a**" (five bytes) passes.
  return line.size() > 4 && line.starts_with("**") && line.ends_with("**");
}

// Any leading '#' counts, even without a blank after it, so "#Befund" is flagged here although
// normalize_output_headings leaves it untouched.
bool is_number_sign_line(std::string_view line) { return !line.empty() && line.front() == '#'; }

// `lower_text` and `lower_word` are lower-cased already.
bool contains_lower_word(std::string_view lower_text, std::string_view lower_word) {
  // An empty word would match at every position, so it is reported absent.
  if (lower_word.empty()) return false;
  // Searching restarts one byte after each hit, so later occurrences are still tried: in
  // "patientin patient" the hit at 0 fails on the 'i' after it, and the hit at 10 is free on both
  // sides.
  for (std::size_t at = lower_text.find(lower_word); at != std::string_view::npos;
       at = lower_text.find(lower_word, at + 1)) {
    const std::size_t after = at + lower_word.size();
    const bool free_before = at == 0 || !is_alphanumeric(character_before(lower_text, at));
    const bool free_after =
        after >= lower_text.size() || !is_alphanumeric(character_at(lower_text, after));
    if (free_before && free_after) return true;
  }
  return false;
}

bool contains_any_word(std::string_view lower_text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    // Each listed word is lower-cased here, so callers may write it in any case; only the text
    // must come lower-cased.
    if (contains_lower_word(lower_text, to_lower_full(word))) return true;
  }
  return false;
}

std::size_t word_count(std::string_view piece) {
  std::size_t words = 0;
  bool in_word = false;
  // The loop has no increment of its own: next_character moves i past the character it returns.
  for (std::size_t i = 0; i < piece.size();) {
    const bool space = is_white_space(next_character(piece, i));
    // Words are counted at the start of each run of non-white-space: " a  b " gives 2.
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// Pieces cut after every full stop, exclamation and question mark; a piece of more than two
// words counts as a sentence.
std::size_t sentence_count(std::string_view introduction) {
  std::size_t sentences = 0;
  std::size_t start = 0;
  // The loop runs to i == size so the tail after the last mark is judged too. For "Kurz. Der
  // Patient kam heute" the piece "Kurz." has one word and is dropped, and " Der Patient kam heute"
  // has four, so the count is 1.
  for (std::size_t i = 0; i <= introduction.size(); ++i) {
    const bool end = i == introduction.size();
    if (end || introduction[i] == '.' || introduction[i] == '!' || introduction[i] == '?') {
      const std::size_t stop = end ? i : i + 1;
      // The stop > start test skips the empty pieces between marks that follow each other
      // directly, as in "...".
      if (stop > start && word_count(introduction.substr(start, stop - start)) > 2) ++sentences;
      start = stop;
    }
  }
  return sentences;
}

bool is_structure_marker(std::string_view trimmed) {
  // This test is looser than is_bold_heading and is_bullet. Any line starting with "**" or "#"
  // ends the introduction, even a bare "#".
  return starts_with_any(trimmed, {"**", "#", "- ", "* "});
}

// The lines before the first heading or bullet, joined with single blanks; empty when the text
// starts with one.
std::string introduction_of(const std::vector<std::string_view>& lines) {
  std::string introduction;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are trimmed only for this test; the introduction keeps them as they are, and blank
    // lines still add a blank.
    if (is_structure_marker(trim_white_space(lines[i]))) break;
    if (i > 0) introduction += ' ';
    introduction += lines[i];
  }
  return introduction;
}

std::string joined(const std::vector<std::string>& issues) {
  std::string text;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) text += ", ";
    text += issues[i];
  }
  return text;
}

}  // namespace

std::string normalize_output_headings(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool first = true;
  for (std::string_view line : split_lines(text)) {
    if (!first) out += '\n';
    first = false;
    std::string_view trimmed = trim_white_space(line);
    const std::size_t hashes = trimmed.find_first_not_of('#');
    // Only a run of '#' followed by a blank is rewritten. "  ## Befund  " becomes "**Befund**" and
    // loses its indentation, while "#Befund", "###" and "##  " keep their original line.
    if (hashes != 0 && hashes != std::string_view::npos && trimmed[hashes] == ' ') {
      std::string_view rest = trim_white_space(trimmed.substr(hashes));
      if (!rest.empty()) {
        out.append("**").append(rest).append("**");
        continue;
      }
    }
    out += line;
  }
  return out;
}

bool contains_word(std::string_view text, std::string_view word) {
  return contains_lower_word(to_lower_full(text), to_lower_full(word));
}

std::vector<std::string> documentation_constraint_issues(std::string_view text,
                                                         std::string_view prompt) {
  std::vector<std::string> issues;
  const std::string lower = to_lower_full(text);
  // The feminine rule flags masculine forms and the masculine rule feminine ones. Both add the
  // same text, so with both phrases in the prompt the issue can appear twice.
  if (contains(prompt, prompts::kOnlyFemininePhrase) &&
      contains_any_word(lower, {"patient", "klient", "der patient", "der klient"})) {
    issues.emplace_back("falsche Patient:innen-Anrede");
  }
  if (contains(prompt, prompts::kOnlyMasculinePhrase) &&
      contains_any_word(lower, {"patientin", "klientin", "die patientin", "die klientin"})) {
    issues.emplace_back("falsche Patient:innen-Anrede");
  }
  // The layout checks run only when the prompt lacks the custom-template marker and asks both for
  // a two-sentence introduction and for sub-headings. Otherwise only the address issues are
  // returned.
  if (contains(prompt, prompts::kCustomTemplateMarker) ||
      !contains(prompt, prompts::kTwoSentencesPhrase) ||
      !contains(prompt, prompts::kSubHeadingsPhrase)) {
    return issues;
  }
  const std::vector<std::string_view> lines = split_lines(text);
  bool bold = false, bullet = false, number_sign = false;
  for (std::string_view line : lines) {
    std::string_view trimmed = trim_white_space(line);
    // The flags only record whether any line matches, so a single bold heading or bullet anywhere
    // satisfies the check.
    bold = bold || is_bold_heading(trimmed);
    bullet = bullet || is_bullet(trimmed);
    number_sign = number_sign || is_number_sign_line(trimmed);
  }
  const std::size_t sentences = sentence_count(introduction_of(lines));
  // Zero sentences is flagged too, so a text opening directly with a heading fails just like one
  // with a three-sentence introduction.
  if (sentences != 1 && sentences != 2) issues.emplace_back("Einleitung nicht maximal zwei Saetze");
  if (!bold) issues.emplace_back("fehlende fett formatierte Zwischenueberschriften");
  if (!bullet) issues.emplace_back("fehlende Stichpunkte");
  if (number_sign) issues.emplace_back("Markdown-Ueberschriften statt Fettschrift");
  return issues;
}

std::vector<std::string> report_constraint_issues(std::string_view text, std::string_view prompt) {
  std::vector<std::string> issues;
  if (!contains(prompt, prompts::kKbvReportPhrase)) return issues;
  const bool continuation = contains(prompt, prompts::kContinuationReportPhrase) ||
                            contains(prompt, prompts::kContinuationReportPhraseAscii);
  static constexpr std::array<std::string_view, 6> kSections = {"1.", "2.", "3.", "4.", "5.", "6."};
  // A continuation report needs markers "1." to "3.", any other report "1." to "6.". Each marker
  // counts wherever it appears in the lower-cased text, not only at a line start.
  const std::size_t required = continuation ? 3 : 6;
  const std::string lower = to_lower_full(text);
  for (std::size_t i = 0; i < required; ++i) {
    if (!contains(lower, kSections[i])) {
      // The loop stops at the first missing marker, so this issue is added at most once.
      issues.emplace_back("fehlende KBV-Pflichtabschnitte");
      break;
    }
  }
  bool bullet = false, number_sign = false;
  for (std::string_view line : split_lines(text)) {
    std::string_view trimmed = trim_white_space(line);
    bullet = bullet || is_bullet(trimmed);
    number_sign = number_sign || is_number_sign_line(trimmed);
  }
  if (bullet) issues.emplace_back("Aufzaehlungen statt Fliesstext");
  if (number_sign) issues.emplace_back("Markdown-Ueberschriften statt Fettschrift");
  return issues;
}

Result<std::string> correct_documentation_if_needed(const ModelCall& call, std::string_view text,
                                                    std::string_view prompt) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return fail(kNoUsableDocumentationText);
  const bool custom = contains(prompt, prompts::kCustomTemplateMarker);
  // A custom template keeps the model's layout untouched; only the trimming applies.
  std::string documentation = custom ? std::string(trimmed) : normalize_output_headings(trimmed);

  const std::vector<std::string> issues = documentation_constraint_issues(documentation, prompt);
  if (!issues.empty()) {
    // The correction instruction follows the original prompt, so the model sees the same rules and
    // then the issue list. The custom variant of the instruction is chosen with the same test as
    // the normalisation.
    const std::string instruction =
        std::string(prompt) + "\n\n" +
        (custom ? prompts::custom_documentation_correction(joined(issues))
                : prompts::documentation_correction(joined(issues)));
    // The text to correct goes in as labelled user data after the instruction.
    auto corrected = call(
        prompts::kDocumentationSystemPrompt,
        instruction + "\n\n" + llm_user_data(prompts::kDocumentationToCorrectLabel, documentation),
        kCorrectionTemperature);
    // A failed correction never fails the job: the checked text stays.
    if (corrected) {
      std::string_view answer = trim_white_space(*corrected);
      if (!answer.empty()) {
        documentation = custom ? std::string(answer) : normalize_output_headings(answer);
      }
    }
  }
  std::string_view final_text = trim_white_space(documentation);
  if (final_text.empty()) return fail(kNoUsableCorrectionText);
  return std::string(final_text);
}

Result<std::string> correct_documentation_if_needed(const AppHandle& app,
                                                    const std::filesystem::path& model_path,
                                                    std::string_view text,
                                                    std::string_view prompt) {
  // Builds the ModelCall for the given model file and runs the check-and-correct path above.
  return correct_documentation_if_needed(llm_model_call(app, model_path), text, prompt);
}

std::string correct_report_if_needed(const ModelCall& call, std::string_view text,
                                     std::string_view prompt) {
  // Unlike the documentation path, the report is neither trimmed nor rejected when empty; an empty
  // text just passes through the checks.
  std::string report = normalize_output_headings(text);
  const std::vector<std::string> issues = report_constraint_issues(report, prompt);
  // Without issues, the normalised text returns without any model call.
  if (issues.empty()) return report;
  const std::string instruction =
      std::string(prompt) + "\n\n" + prompts::report_correction(joined(issues));
  auto corrected =
      call(prompts::kReportSystemPrompt,
           instruction + "\n\n" + llm_user_data(prompts::kReportToCorrectLabel, report),
           kCorrectionTemperature);
  // A failed or blank correction returns the normalised original, so this path has no error
  // result.
  if (!corrected) return report;
  std::string_view answer = trim_white_space(*corrected);
  if (answer.empty()) return report;
  return normalize_output_headings(answer);
}

std::string correct_report_if_needed(const AppHandle& app, const std::filesystem::path& model_path,
                                     std::string_view text, std::string_view prompt) {
  // Builds the ModelCall for the given model file and runs the report path above.
  return correct_report_if_needed(llm_model_call(app, model_path), text, prompt);
}

}  // namespace tavrino
