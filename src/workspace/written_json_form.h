#pragma once
// Recognises JSON text that is already in the form the back end writes generic values in
// (to_json_text: compact, object keys in ascending byte order, strings raw UTF-8 with only the
// escapes the writer uses, numbers as the writer prints them). Such text can be handed on as it
// is instead of being read into a tree and written out again, with the same bytes as a result.

#include <string_view>

namespace tavrino {

// True only when to_json_text(parse_json_capped(text)) would answer `text` itself. False for
// anything this cannot vouch for (also for valid JSON in another form, for numbers of more than
// 18 digits, and for text nested deeper than the reader accepts); callers then take the
// reader's road, which also gives the error texts.
bool is_written_json_form(std::string_view text);

}  // namespace tavrino
