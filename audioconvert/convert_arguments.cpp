/*
 * Turns the argument list into ConvertArguments. Every word that is not -f, -d or -c counts as a
 * path, and each option takes the next word as its value. A later repeat of an option overrides an
 * earlier one. For example, "-f WAVE -d LEI16@16000 in.m4a out.wav" gives rate 16000 and channels
 * 0, which the converter reads as keeping the input's count.
 */
#include "convert_arguments.h"

#include <charconv>

namespace audioconvert {
namespace {

// from_chars must consume the whole text and the value must lie within [low, high]. So "", "+5", "
// 5" and "16000x" all give nothing.
std::optional<int> parse_int(const std::string& text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<ConvertArguments> parse_arguments(const std::vector<std::string>& args,
                                                std::string& error) {
  ConvertArguments parsed;
  std::vector<std::string> paths;
  bool have_format = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Any other word, even one starting with a dash, is taken as a path.
    const bool option = arg == "-f" || arg == "-d" || arg == "-c";
    if (!option) {
      paths.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = "option " + arg + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (arg == "-f") {
      if (value != "WAVE") {
        error = "unsupported file format: " + value;
        return std::nullopt;
      }
      have_format = true;
    } else if (arg == "-d") {
      // The prefix check is rfind at position 0; the rest must be a rate from 1 to 768000.
      const std::string prefix = "LEI16@";
      auto rate = value.rfind(prefix, 0) == 0 ? parse_int(value.substr(prefix.size()), 1, 768'000)
                                              : std::nullopt;
      if (!rate) {
        error = "unsupported data format: " + value;
        return std::nullopt;
      }
      parsed.sample_rate = *rate;
    } else {
      auto channels = parse_int(value, 1, 8);
      if (!channels) {
        error = "unsupported channel count: " + value;
        return std::nullopt;
      }
      parsed.channels = *channels;
    }
  }
  // The usage line is the answer when the format or rate is missing, or when the path count is not
  // exactly two.
  if (!have_format || parsed.sample_rate == 0 || paths.size() != 2) {
    error = "usage: afconvert -f WAVE -d LEI16@<rate> [-c <channels>] <input> <output>";
    return std::nullopt;
  }
  parsed.input = paths[0];
  parsed.output = paths[1];
  return parsed;
}

}  // namespace audioconvert
