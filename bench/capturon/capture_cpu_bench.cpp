// Processor time the capture program spends per minute of recording, against the sound server's
// own minimal recorder (two `pacat --record` streams of the same sources into /dev/null) running
// at the same time on the same private sound server. Sound plays throughout, so levels, meter
// writes and file writes all happen. Two settings of the output: low latency, as during a video
// call, where the server hands out sound in blocks of a few milliseconds, and media playback.
// BENCH_CAPTURE_SECONDS changes the length of each measurement (default 30).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "audio_files.h"
#include "core/child_process.h"
#include "sound_server.h"
#include "support/test_app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using capturon::testing::SoundLayout;
using capturon::testing::SoundServer;
using tavrino::ChildOptions;
using tavrino::ChildProcess;
using tavrino::Stdio;

// User plus system time of a running process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised name; utime and stime are the 14th and 15th fields.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stod(field);
  }
  return ticks / double(::sysconf(_SC_CLK_TCK));
}

ChildProcess start(const std::vector<std::string>& argv, const SoundServer& server,
                   Stdio in = Stdio::kNull) {
  ChildOptions options;
  options.argv = argv;
  options.in = in;
  options.environment = server.environment();
  auto child = ChildProcess::start(options);
  if (!child) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), child.error().c_str());
    std::exit(1);
  }
  return std::move(child.value());
}

// One measurement with the output running at `output_latency_ms`; false when it could not run.
bool measure(const char* label, int output_latency_ms, double seconds) {
  std::string failure;
  auto server = SoundServer::start(SoundLayout::kLoopback, failure, output_latency_ms);
  if (!server) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return false;
  }
  // A steady tone, a little longer than the measurement.
  const fs::path sound = server->folder() / "sound.wav";
  capturon::testing::write_signal(sound, {{seconds + 10, 440, 0.3}});
  ChildProcess player = server->play("apps", sound);

  tavrino::testing::TempFolder folder;
  ChildProcess capture = start({CAPTURON_PATH, folder.path().string()}, *server, Stdio::kPipe);
  for (int i = 0; i < 3000 && !fs::exists(folder.path() / "ready"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  if (!fs::exists(folder.path() / "ready")) {
    std::fprintf(stderr, "the capture program did not start\n");
    return false;
  }
  const std::vector<std::string> record = {
      "/usr/bin/pacat", "--record", "--latency-msec=100", "--format=float32le", "--rate=48000",
      "--channels=2",   "-d"};
  auto with_device = [&](const char* device) {
    auto argv = record;
    argv.insert(argv.end(), {device, "/dev/null"});
    return argv;
  };
  ChildProcess reference_system = start(with_device("apps.monitor"), *server);
  ChildProcess reference_microphone = start(with_device("loop"), *server);
  std::this_thread::sleep_for(1s);  // past the start-up work of every recorder

  const double capture_before = cpu_seconds(capture.pid());
  const double reference_before =
      cpu_seconds(reference_system.pid()) + cpu_seconds(reference_microphone.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double capture_used = cpu_seconds(capture.pid()) - capture_before;
  const double reference_used = cpu_seconds(reference_system.pid()) +
                                cpu_seconds(reference_microphone.pid()) - reference_before;
  capture.close_stdin();  // ends the recording without export
  capture.wait();

  const double per_minute = capture_used * 60 / seconds;
  const double reference_per_minute = reference_used * 60 / seconds;
  std::printf("%s (output latency %d ms), %.0f s measured:\n", label, output_latency_ms, seconds);
  std::printf("  capturon CPU per minute of recording: %.3f s (%.2f%% of one core; aim < 2%%)\n",
              per_minute, per_minute / 60 * 100);
  std::printf("  reference, two pacat --record into /dev/null: %.3f s per minute (%.2f%%)\n",
              reference_per_minute, reference_per_minute / 60 * 100);
  if (reference_used > 0) {
    std::printf("  ratio capturon / reference: %.2fx\n", capture_used / reference_used);
  } else {
    std::printf("  ratio capturon / reference: the reference used no measurable time\n");
  }
  return true;
}

}  // namespace

int main() {
  const char* length_text = std::getenv("BENCH_CAPTURE_SECONDS");
  const double seconds = length_text ? std::atof(length_text) : 30.0;
  bool ok = measure("video call", 20, seconds);
  ok = measure("media playback", 200, seconds) && ok;
  return ok ? 0 : 1;
}
