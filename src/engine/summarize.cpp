/*
 * Writes session documentation from a transcript through an injected model call. A transcript
 * within kSinglePassLimit characters goes to the model in one call. A longer one is cut by
 * plan_transcript_windows, extract_notes turns each window into notes, reduce_notes merges them in
 * groups from plan_merge_groups until they fit kNoteBudget, and a final call writes the
 * documentation from the joined notes. The first failing call aborts the run with its failure, and
 * summarize_windows_transcript passes a successful text to correct_documentation_if_needed.
 */
#include "engine/summarize.h"

#include "engine/output_checks.h"
#include "engine/prompts.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace {

// Notes are written at a lower temperature than the documentation calls.
constexpr float kDocumentationTemperature = 0.2f;
constexpr float kNotesTemperature = 0.1f;

// Only single-byte marks count, so a window is cut after a line feed, period, exclamation mark or
// question mark.
bool is_cut_mark(char c) { return c == '\n' || c == '.' || c == '!' || c == '?'; }

// Joins notes[first, last) with the separator only between neighbours, never at either end.
std::string join_notes(const std::vector<std::string>& notes, std::size_t first, std::size_t last,
                       std::string_view separator) {
  std::string text;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) text += separator;
    text += notes[i];
  }
  return text;
}

std::size_t total_characters(const std::vector<std::string>& notes) {
  std::size_t total = 0;
  for (const auto& note : notes) total += count_scalar_values(note);
  return total;
}

// Window bounds are in characters, and offsets turns them into byte positions, so no window splits
// a multi-byte character; windows share up to kWindowOverlap characters, so facts near a cut may
// appear in two notes.
Result<std::vector<std::string>> extract_notes(const ModelCall& call, std::string_view transcript) {
  const std::vector<std::size_t> offsets = scalar_offsets(transcript);
  const std::vector<TranscriptWindow> windows = plan_transcript_windows(transcript);
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const std::size_t from = offsets[windows[i].start];
    const std::string_view window = transcript.substr(from, offsets[windows[i].end] - from);
    const std::string system = std::string(prompts::kExtractionInstruction) + "\n\n" +
                               prompts::window_sentence(i + 1, windows.size());
    auto note =
        call(system, llm_user_data(prompts::kTranscriptWindowLabel, window), kNotesTemperature);
    if (!note) return note.failure();
    notes.push_back(std::move(*note));
  }
  return notes;
}

// One model call per planned group; a group of one note is still sent and may be rewritten.
Result<std::vector<std::string>> reduce_pass(const ModelCall& call,
                                             const std::vector<std::string>& notes) {
  std::vector<std::string> merged;
  for (const auto& [first, last] : plan_merge_groups(notes)) {
    const std::string group = join_notes(notes, first, last, prompts::kNoteSeparator);
    auto note = call(prompts::kMergeInstruction, llm_user_data(prompts::kNotesLabel, group),
                     kNotesTemperature);
    if (!note) return note.failure();
    merged.push_back(std::move(*note));
  }
  return merged;
}

// Merges until one note remains or the notes fit the budget. A pass that shrinks nothing (each
// group a single note the model does not shorten) would repeat forever, so the passes end
// there, and after kMaxReducePasses at the latest.
Result<std::vector<std::string>> reduce_notes(const ModelCall& call,
                                              std::vector<std::string> notes) {
  std::size_t total = total_characters(notes);
  // All three conditions are checked before each pass; a single note, or notes already within
  // budget, skip merging entirely.
  for (std::size_t pass = 0; pass < kMaxReducePasses && notes.size() > 1 && total > kNoteBudget;
       ++pass) {
    auto merged = reduce_pass(call, notes);
    if (!merged) return merged.failure();
    const std::size_t merged_total = total_characters(*merged);
    // Example: notes of 12,000 and 11,000 characters each form their own group; if the model
    // returns them at the same lengths, there are still two notes and the same total, and the loop
    // stops.
    const bool progress = merged->size() < notes.size() || merged_total < total;
    notes = std::move(*merged);
    total = merged_total;
    if (!progress) break;
  }
  return notes;
}

}  // namespace

std::vector<TranscriptWindow> plan_transcript_windows(std::string_view transcript) {
  const std::vector<std::size_t> offsets = scalar_offsets(transcript);
  // offsets holds one byte position per character plus the end position, so n is the character
  // count.
  const std::size_t n = offsets.size() - 1;
  std::vector<TranscriptWindow> windows;
  std::size_t start = 0;
  // Example with 50,000 characters: the first window is tentatively [0, 22,000); a period at
  // 20,000 makes it [0, 20,001) and the next start 19,201, while with no mark in [16,500, 22,000)
  // it stays and the next starts at 21,200.
  while (start < n) {
    std::size_t end = start + kWindowSize;
    if (end >= n) {
      end = n;
    } else {
      // Scans backwards from the window's last character down to start + kEarliestCut; that bound
      // is at least 16,500, so p cannot wrap below zero.
      for (std::size_t p = end - 1; p >= start + kEarliestCut; --p) {
        if (is_cut_mark(transcript[offsets[p]])) {
          end = p + 1;
          break;
        }
      }
    }
    windows.push_back({start, end});
    // The last window ends exactly at n.
    if (end == n) break;
    start = end < kWindowOverlap ? 0 : end - kWindowOverlap;
  }
  return windows;
}

std::vector<std::pair<std::size_t, std::size_t>> plan_merge_groups(
    const std::vector<std::string>& notes) {
  const std::size_t separator = count_scalar_values(prompts::kNoteSeparator);
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  std::size_t first = 0;
  std::size_t group_characters = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::size_t note = count_scalar_values(notes[i]);
    // The first note of a group is taken whatever its size, so a note over the budget forms a
    // group on its own.
    if (i == first) {
      group_characters = note;
      continue;
    }
    // Example with a budget of 10,000 and separator length S: notes of 6,000, 3,000 and 4,000 join
    // the first two (9,000 + S), but the third would exceed the budget, giving groups [0, 2) and
    // [2, 3).
    const std::size_t candidate = group_characters + separator + note;
    if (candidate > kNoteBudget) {
      groups.emplace_back(first, i);
      first = i;
      group_characters = note;
    } else {
      group_characters = candidate;
    }
  }
  // Closes the last open group; an empty list yields no groups.
  if (first < notes.size()) groups.emplace_back(first, notes.size());
  return groups;
}

Result<std::string> summarize_with_llama_cpp(const ModelCall& call, std::string_view transcript,
                                             std::string_view documentation_prompt) {
  // The limit counts characters, so a text of 22,000 characters in any script still takes the
  // single pass.
  if (count_scalar_values(transcript) <= kSinglePassLimit) {
    return call(prompts::kDocumentationSystemPrompt,
                std::string(documentation_prompt) + "\n\n" +
                    llm_user_data(prompts::kTranscriptLabel, transcript),
                kDocumentationTemperature);
  }
  auto notes = extract_notes(call, transcript);
  if (!notes) return notes.failure();
  auto reduced = reduce_notes(call, std::move(*notes));
  if (!reduced) return reduced.failure();

  const std::string joined = join_notes(*reduced, 0, reduced->size(), prompts::kSectionSeparator);
  // The marker in the page's prompt picks the custom form instruction for the final pass.
  const bool custom =
      documentation_prompt.find(prompts::kCustomTemplateMarker) != std::string_view::npos;
  const std::string frame = prompts::final_pass_frame(custom ? prompts::kCustomFormInstruction
                                                             : prompts::kStandardFormInstruction);
  // The documentation prompt comes first, then the frame, then the fenced notes.
  return call(prompts::kDocumentationSystemPrompt,
              std::string(documentation_prompt) + "\n\n" + frame + "\n\n" +
                  llm_user_data(prompts::kNotesLabel, joined),
              kDocumentationTemperature);
}

Result<std::string> summarize_windows_transcript(const ModelCall& call, std::string_view transcript,
                                                 std::string_view documentation_prompt) {
  auto text = summarize_with_llama_cpp(call, transcript, documentation_prompt);
  if (!text) return text.failure();
  // Only a successful text reaches the correction step, which gets the same call and prompt.
  return correct_documentation_if_needed(call, *text, documentation_prompt);
}

Result<std::string> summarize_windows_transcript(const AppHandle& app,
                                                 const std::filesystem::path& model_path,
                                                 std::string_view transcript,
                                                 std::string_view documentation_prompt) {
  // Wraps the model file in a ModelCall through llm_model_call and delegates to the overload
  // above.
  return summarize_windows_transcript(llm_model_call(app, model_path), transcript,
                                      documentation_prompt);
}

}  // namespace tavrino
