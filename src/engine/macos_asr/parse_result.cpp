/*
 * Turns one run's JSON Lines output into the piece's text and segments, moving the segment times
 * onto the recording's time line. Any object carrying a string "error" fails the piece. Otherwise
 * every string "text" and every "segments" array is collected in line order.
 */
#include <limits>

#include "core/command_args.h"
#include "engine/macos_asr/transcription.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace {

void shift_time(nlohmann::json& segment, const char* key, std::uint64_t offset) {
  auto found = segment.find(key);
  // Only non-negative integers are shifted; missing, negative or fractional times stay as they
  // are.
  if (found == segment.end() || !found->is_number_unsigned()) return;
  const auto value = found->get<std::uint64_t>();
  const auto max = std::numeric_limits<std::uint64_t>::max();
  *found = value > max - offset ? max : value + offset;
}

}  // namespace

namespace macos_asr {

Result<ParsedPiece> parse_result(std::string_view output, std::uint64_t offset_ms) {
  std::vector<nlohmann::json> values;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (auto value = parse_json_capped(line); value) values.push_back(std::move(value).value());
  }
  // Errors are checked in a pass of their own, so an error line fails the piece even when result
  // lines come before it.
  for (const auto& value : values) {
    if (!value.is_object()) continue;
    auto error = value.find("error");
    if (error != value.end() && error->is_string()) {
      return fail("Spracherkennung: " + error->get<std::string>());
    }
  }
  ParsedPiece piece;
  bool result_line = false;
  for (const auto& value : values) {
    if (!value.is_object()) continue;
    if (auto text = value.find("text"); text != value.end() && text->is_string()) {
      // A text that trims to nothing still counts as a result line, so a silent piece succeeds
      // with empty text.
      result_line = true;
      const std::string_view trimmed = trim_white_space(text->get_ref<const std::string&>());
      if (!trimmed.empty()) {
        if (!piece.text.empty()) piece.text += '\n';
        piece.text += trimmed;
      }
    }
    if (auto segments = value.find("segments"); segments != value.end() && segments->is_array()) {
      // Each segment is copied so that it can be shifted; entries that are not objects are kept
      // unchanged.
      for (nlohmann::json segment : *segments) {
        if (segment.is_object()) {
          shift_time(segment, "t0_ms", offset_ms);
          shift_time(segment, "t1_ms", offset_ms);
        }
        piece.segments.push_back(std::move(segment));
      }
    }
  }
  if (!result_line) return fail("Spracherkennung lieferte keine gültige Ergebniszeile.");
  return piece;
}

}  // namespace macos_asr
}  // namespace tavrino
