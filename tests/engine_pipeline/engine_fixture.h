#pragma once
// Whole engine jobs through the program's own router over a TestApp: a real vault, recordings
// stored with store_audio, our audio converter and the stand-ins for "transcribe-cli" and
// `llama-server` copied into the application's engine folder, and tone recordings made by
// ffmpeg.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "lib/application.h"
#include "support/test_app.h"

namespace tavrino::testing {

// One tone of a test recording.
struct Tone {
  int hz;
  double seconds;
};

// Makes a recording with ffmpeg: the tones one after the other, stereo at `rate`, encoded by
// `codec` ("aac" into .m4a, "pcm_s16le" into .wav, ...). Fails the current test when ffmpeg does.
void make_tone_recording(const std::filesystem::path& path, const std::vector<Tone>& tones,
                         const std::string& codec = "aac", int rate = 48'000);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Environment variables set for one test and restored afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();
  void set(const std::string& name, const std::string& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class EngineClient {
 public:
  EngineClient();

  Result<nlohmann::json> call(std::string_view command,
                              const nlohmann::json& args = nlohmann::json::object());
  std::string error_of(std::string_view command,
                       const nlohmann::json& args = nlohmann::json::object());

  // Sets up the vault (cheap key derivation) and leaves it unlocked.
  void set_up_vault();
  // store_audio of the file's bytes under `name`; answers the stored path.
  std::string store(const std::filesystem::path& file, const std::string& name);
  // Puts the catalog files of both models into "models" (their contents do not matter here).
  void install_models();
  // Copies our converter and the stand-ins into the engine folder; `which` leaves some out.
  void install_engine_programs(bool converter = true, bool transcriber = true, bool llama = true);
  // Names in the folder of the data folder, or an empty list when it does not exist.
  std::vector<std::string> entries_of(std::string_view sub_folder) const;

  nlohmann::json events() const;  // the "engine-progress" payloads so far, in order
  TestApp& app() { return app_; }

 private:
  TestApp app_;
  Application application_;
};

}  // namespace tavrino::testing
