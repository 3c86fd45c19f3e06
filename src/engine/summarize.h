#pragma once
// Documentation of a therapy session from its transcript.
//
// A transcript of up to 22,000 characters is summarised in one model call. A longer one is cut
// into overlapping windows; each window becomes source-bound working notes, the notes are
// merged in groups until they are short enough, and a final call writes the documentation from
// them. The result passes the output checks. All sizes count Unicode scalar values.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "engine/llm_server.h"

namespace tavrino {

inline constexpr std::size_t kSinglePassLimit = 22'000;
inline constexpr std::size_t kWindowSize = 22'000;
inline constexpr std::size_t kEarliestCut = 16'500;
inline constexpr std::size_t kWindowOverlap = 800;
inline constexpr std::size_t kNoteBudget = 10'000;
// Merge passes that do not bring the notes under the budget end after this many (or at once
// when a pass shrinks nothing); the final pass then takes the notes as they are.
inline constexpr std::size_t kMaxReducePasses = 6;

// Characters [start, end) of the transcript.
struct TranscriptWindow {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The windows of a transcript longer than the single-pass limit: each at most 22,000
// characters, cut after the last line feed or sentence mark within its last 5,500 characters
// when there is one, the next starting 800 characters before the cut.
std::vector<TranscriptWindow> plan_transcript_windows(std::string_view transcript);

// The groups of one merge pass, as index ranges [first, last) into `notes`: consecutive notes
// joined while the joined text stays within the note budget.
std::vector<std::pair<std::size_t, std::size_t>> plan_merge_groups(
    const std::vector<std::string>& notes);

// Everything up to the final text (single pass, or windows, merges and the final pass).
Result<std::string> summarize_with_llama_cpp(const ModelCall& call, std::string_view transcript,
                                             std::string_view documentation_prompt);

// The documentation: summarize_with_llama_cpp followed by correct_documentation_if_needed.
// The transcript is trimmed and the prompt has its default applied by the caller.
Result<std::string> summarize_windows_transcript(const ModelCall& call, std::string_view transcript,
                                                 std::string_view documentation_prompt);
Result<std::string> summarize_windows_transcript(const AppHandle& app,
                                                 const std::filesystem::path& model_path,
                                                 std::string_view transcript,
                                                 std::string_view documentation_prompt);

}  // namespace tavrino
