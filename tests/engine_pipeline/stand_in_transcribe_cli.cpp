// A stand-in for the speech-recognition tool "transcribe-cli", speaking its protocol:
//   transcribe-cli --list-devices
//   transcribe-cli --batch LIST --batch-jsonl -m MODEL --backend metal
// It "recognises" each piece by the test tone it holds ("ton 440" for a 440 Hz sine), so a
// test can prove that the audio survived conversion and splitting in order. Environment:
//   TAVRINO_STANDIN_DEVICES  the device list to print (default: one Metal GPU)
//   TAVRINO_STANDIN_PROBE    "fail" (exit 1) or "hang" (sleep) for --list-devices
//   TAVRINO_STANDIN_ASR      "error", "no-result", "exit-3", "empty", "error-on-880"
//   TAVRINO_STANDIN_LOG      a file that receives one line per batch run: cwd and arguments

#include <sndfile.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int usage(const std::string& why) {
  std::fprintf(stderr, "transcribe-cli stand-in: %s\n", why.c_str());
  return 64;
}

// Frequency of the piece's tone from its rising zero crossings, to the nearest 10 Hz.
bool detect_tone(const std::string& path, long& hz, long& duration_ms, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels != 1 || info.samplerate != 16000 ||
      (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
    sf_close(file);
    error = "piece is not 16 kHz mono 16-bit PCM";
    return false;
  }
  std::vector<short> samples(static_cast<std::size_t>(info.frames));
  sf_read_short(file, samples.data(), info.frames);
  sf_close(file);
  // Only the middle half counts: codec priming and resampling blur a piece's edges.
  const std::size_t first = samples.size() / 4, last = samples.size() - samples.size() / 4;
  long crossings = 0;
  for (std::size_t k = first + 1; k < last; ++k) {
    if (samples[k - 1] < 0 && samples[k] >= 0) ++crossings;
  }
  const double counted = static_cast<double>(last - first) / 16000.0;
  hz = counted > 0 ? std::lround(crossings / counted / 10.0) * 10 : 0;
  duration_ms = std::lround(static_cast<double>(info.frames) / 16.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--list-devices") {
    const std::string probe = env("TAVRINO_STANDIN_PROBE");
    if (probe == "fail") {
      std::fprintf(stderr, "no devices\n");
      return 1;
    }
    if (probe == "hang") sleep(3600);
    std::string devices = env("TAVRINO_STANDIN_DEVICES");
    if (devices.empty()) devices = "Device 0: name=\"Stand-in\" kind=Metal type=GPU memory=16GB\n";
    std::fputs(devices.c_str(), stdout);
    return 0;
  }
  if (args.size() != 7 || args[0] != "--batch" || args[2] != "--batch-jsonl" || args[3] != "-m" ||
      args[5] != "--backend" || args[6] != "metal") {
    return usage("unexpected arguments");
  }
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return usage("no own path");
  const auto cwd = std::filesystem::current_path();
  if (cwd != std::filesystem::path(self).parent_path())
    return usage("not run in the engine folder");
  if (!std::filesystem::is_regular_file(args[4])) return usage("model file missing");
  if (const std::string log = env("TAVRINO_STANDIN_LOG"); !log.empty()) {
    std::ofstream out(log, std::ios::app);
    out << cwd.string();
    for (const auto& arg : args) out << '\t' << arg;
    out << '\n';
  }
  std::ifstream list(args[1]);
  std::string contents((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
  if (contents.empty() || contents.back() != '\n' || contents.find('\n') != contents.size() - 1 ||
      contents[0] != '/') {
    return usage("the list must hold exactly one absolute path and a line feed");
  }
  const std::string piece = contents.substr(0, contents.size() - 1);
  long hz = 0, duration_ms = 0;
  std::string error;
  if (!detect_tone(piece, hz, duration_ms, error)) return usage(error);

  const std::string mode = env("TAVRINO_STANDIN_ASR");
  std::printf("stand-in: model loaded\n\n");
  if (mode == "no-result") return 0;
  if (mode == "error" || (mode == "error-on-880" && hz == 880)) {
    std::printf("{\"text\":\"ton %ld\"}\n{\"error\":\"Modell defekt\"}\n", hz);
    return 0;
  }
  if (mode == "empty") {
    std::printf("{\"text\":\"   \",\"segments\":[]}\n");
    return 0;
  }
  std::printf(
      "{\"text\":\"  ton %ld  \",\"segments\":[{\"t0_ms\":0,\"t1_ms\":%ld,\"text\":\"ton "
      "%ld\",\"p\":0.5}]}\r\n",
      hz, duration_ms, hz);
  return mode == "exit-3" ? 3 : 0;
}
