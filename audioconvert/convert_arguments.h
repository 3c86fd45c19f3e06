#pragma once
// The converter's command line: "-f WAVE -d LEI16@<rate> -c <channels> <input> <output>".
// Options may come in any order before the two paths; only 16-bit little-endian integer WAVE
// output exists.

#include <optional>
#include <string>
#include <vector>

namespace audioconvert {

struct ConvertArguments {
  std::string input;
  std::string output;
  int sample_rate = 0;
  int channels = 0;
};

// Nothing with `error` set to a one-line description when the line is not understood.
std::optional<ConvertArguments> parse_arguments(const std::vector<std::string>& args,
                                                std::string& error);

}  // namespace audioconvert
