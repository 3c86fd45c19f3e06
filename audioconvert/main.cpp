// afconvert: turns a local audio or video file into a WAVE file of 16-bit integer samples.
//   afconvert -f WAVE -d LEI16@16000 -c 1 <input> <output>
// Exit status 0 on success; otherwise 1 with one line on standard error and no output file.

#include <cstdio>
#include <string>
#include <vector>

#include "audio_converter.h"
#include "convert_arguments.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = audioconvert::parse_arguments(args, error);
  if (parsed) {
    if (auto converted = audioconvert::convert_file(*parsed); converted)
      return 0;
    else
      error = converted.error;
  }
  std::fprintf(stderr, "Error: %s\n", error.c_str());
  return 1;
}
