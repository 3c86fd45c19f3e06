// Runs the fuzz harness without libFuzzer (a compiler without it): every file of the corpus
// folders given as arguments, then mutations of them and random inputs from a fixed seed.
//   bridge_frames_fuzzer [-runs=N] FOLDER...

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The harness in bridge_frames_fuzz.cpp defines this entry point; the driver only calls it, so
// linking the two files gives one program.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  // Default count of mutated or random inputs; std::atol gives 0 for text that is not a number,
  // and a count of 0 skips that phase entirely.
  long runs = 100'000;
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-runs=", 6) == 0) {
      runs = std::atol(argv[i] + 6);
      continue;
    }
    if (argv[i][0] == '-') continue;  // libFuzzer's other flags mean nothing here
    std::error_code ec;
    // A folder that cannot be opened sets ec and yields no entries, so it is skipped rather than
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // Each corpus file runs once unchanged before any mutation.
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  // A fixed seed gives the same input sequence on every run, so a failure found here repeats.
  std::mt19937_64 random(20261214);
  for (long run = 0; run < runs; ++run) {
    std::vector<std::uint8_t> input;
    // Even runs edit a copy of a random corpus file; odd runs, and every run when the corpus is
    // empty, use fresh random bytes.
    if (!corpus.empty() && run % 2 == 0) {
      input = corpus[random() % corpus.size()];
      const int edits = 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits; ++e) {
        const auto kind = random() % 3;
        // at may equal the size, which only insertion uses, to append; overwrite and erase skip
        // that case. For a 4-byte input, at is 0 to 4.
        const std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        if (kind == 0 && at < input.size()) input[at] = static_cast<std::uint8_t>(random());
        if (kind == 1)
          input.insert(input.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random()));
        if (kind == 2 && at < input.size()) input.erase(input.begin() + static_cast<long>(at));
      }
    } else {
      // Random inputs are 0 to 255 bytes long.
      input.resize(random() % 256);
      for (auto& byte : input) byte = static_cast<std::uint8_t>(random());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("Done %ld runs over %zu corpus inputs\n", runs, corpus.size());
  return 0;
}
