#pragma once
// Formal checks of documentation and report texts, and the one correction call they may cause.
//
// Which checks run is decided only by fixed phrases in the prompt that produced the text (the
// page writes them; see prompts.h). At most one correction call is made per text, and its
// answer is not checked again.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "engine/llm_server.h"

namespace tavrino {

// Turns Markdown heading lines ("## Befund") into bold lines ("**Befund**"); every other line
// stays as it came. Lines are joined with line feeds, without a final one.
std::string normalize_output_headings(std::string_view text);

// Whether `word` occurs in `text` (both lower-cased in full Unicode) with no letter or digit
// right before or after it: "patient" is found in "(patient)" but not in "patientin".
bool contains_word(std::string_view text, std::string_view word);

// Issue texts in their fixed order; empty when the text is formally fine.
std::vector<std::string> documentation_constraint_issues(std::string_view text,
                                                         std::string_view prompt);
std::vector<std::string> report_constraint_issues(std::string_view text, std::string_view prompt);

inline constexpr const char* kNoUsableDocumentationText =
    "Das Dokumentationsmodell hat keinen verwertbaren Text geliefert.";
inline constexpr const char* kNoUsableCorrectionText =
    "Die formale Korrektur hat keinen verwertbaren Text geliefert.";

// The final documentation: normalised (unless the prompt uses the user's own template),
// checked, and corrected once when issues were found. A failing or empty correction keeps the
// uncorrected text; only an empty model text fails.
Result<std::string> correct_documentation_if_needed(const ModelCall& call, std::string_view text,
                                                    std::string_view prompt);
Result<std::string> correct_documentation_if_needed(const AppHandle& app,
                                                    const std::filesystem::path& model_path,
                                                    std::string_view text, std::string_view prompt);

// The final text-only report: normalised, checked and corrected once. Never fails.
std::string correct_report_if_needed(const ModelCall& call, std::string_view text,
                                     std::string_view prompt);
std::string correct_report_if_needed(const AppHandle& app, const std::filesystem::path& model_path,
                                     std::string_view text, std::string_view prompt);

}  // namespace tavrino
