/*
 * Helpers for the engine pipeline tests. make_tone_recording runs ffmpeg as a child process to
 * build audio files, and ScopedEnv sets environment variables and puts them back afterwards.
 * EngineClient owns a TestApp and an Application built over it, and lays out vault, models and
 * engine programs in that app's folders. call is the one path into the engine: it sends a command
 * with JSON arguments through the router and blocks until the answer arrives, and every other
 * EngineClient helper goes through it or reads the app's folders and events directly.
 */
#include "engine_fixture.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "core/child_process.h"
#include "core/json_text.h"
#include "vault/key_derivation.h"

namespace tavrino::testing {
namespace fs = std::filesystem;

void make_tone_recording(const fs::path& path, const std::vector<Tone>& tones,
                         const std::string& codec, int rate) {
  // -nostdin keeps ffmpeg from reading the test's standard input, and -y lets it overwrite a
  // target left from an earlier run.
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  std::string filter;
  // Each tone becomes its own lavfi sine input, and its audio label joins the filter in input
  // order; for two tones the filter ends up as
  // "[0:a][1:a]concat=n=2:v=0:a=1,pan=stereo|c0=c0|c1=c0[out]".
  for (std::size_t k = 0; k < tones.size(); ++k) {
    argv.insert(argv.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=" + std::to_string(tones[k].hz) +
                                 ":sample_rate=" + std::to_string(rate) +
                                 ":duration=" + std::to_string(tones[k].seconds)});
    filter += "[" + std::to_string(k) + ":a]";
  }
  // concat joins the inputs as audio only, and pan copies the single sine channel into both stereo
  // channels.
  filter += "concat=n=" + std::to_string(tones.size()) + ":v=0:a=1,pan=stereo|c0=c0|c1=c0[out]";
  argv.insert(argv.end(), {"-filter_complex", filter, "-map", "[out]", "-c:a", codec});
  // Only AAC gets an explicit bitrate; other codecs use ffmpeg's own settings.
  if (codec == "aac") argv.insert(argv.end(), {"-b:a", "48k"});
  argv.push_back(path.string());
  ChildOptions options;
  options.argv = argv;
  // Only stderr is piped, so that ffmpeg's messages can be shown when the run fails.
  options.err = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  ASSERT_TRUE(child.ok()) << child.error();
  // The pipe is drained to end of file before waiting, so a chatty ffmpeg cannot block on a full
  // pipe while this side waits for it to exit; a read error also ends the loop.
  UniqueFd err = child->take_stderr();
  std::string errors;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err.get(), buffer, sizeof buffer)) > 0;)
    errors.append(buffer, static_cast<std::size_t>(n));
  // ASSERT_TRUE in a void helper returns only from this function; the calling test keeps running
  // with a failure recorded.
  ASSERT_TRUE(child->wait().success()) << errors;
}

// A file that cannot be opened yields an empty vector rather than an error.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Restores in reverse order of the set calls, so a name set twice ends with the value it had
// before the first set.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  const char* old = std::getenv(name.c_str());
  // An unset variable is recorded as nullopt, so the destructor unsets it instead of setting it to
  // an empty value.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name.c_str(), value.c_str(), 1);
}

// application_ is declared after app_, so app_ is fully constructed before the Application is
// built over it.
EngineClient::EngineClient() : application_(app_) {}

Result<nlohmann::json> EngineClient::call(std::string_view command, const nlohmann::json& args) {
  // The promise is held by a shared_ptr so the callback owns it no matter how the router stores or
  // copies the callback.
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto answer = promise->get_future();
  const bool routed = application_.router().route(
      command, args.dump(), [promise](CommandAnswer a) { promise->set_value(std::move(a)); });
  // A command the router does not accept answers "not routed" without waiting.
  if (!routed) return fail("not routed");
  // Blocks until the router's callback has set the answer.
  CommandAnswer result = answer.get();
  if (!result) return result.failure();
  // A successful answer is JSON text; nlohmann::json::parse throws if it is not valid JSON.
  return nlohmann::json::parse(*result);
}

std::string EngineClient::error_of(std::string_view command, const nlohmann::json& args) {
  auto answer = call(command, args);
  // A success is turned into a marked text holding the answer, so a test expecting an error fails
  // with the unexpected answer shown.
  return answer ? "<succeeded: " + answer->dump() + ">" : answer.error();
}

void EngineClient::set_up_vault() {
  // The cost is lowered before setup_vault so that key derivation is fast in tests.
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  auto answer = call("setup_vault", {{"password", "korrektes-pferd-batterie"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
}

std::string EngineClient::store(const fs::path& file, const std::string& name) {
  const auto bytes = read_bytes(file);
  auto answer = call("store_audio", {{"filename", name}, {"bytes", bytes}});
  EXPECT_TRUE(answer.ok()) << answer.error();
  // On failure the test is marked failed but continues, with an empty path in place of the stored
  // one.
  return answer.ok() ? answer->get<std::string>() : std::string();
}

void EngineClient::install_models() {
  // Each model gets a folder named by its id holding one file under the catalog name; the file
  // holds a short fixed text.
  const fs::path models = app_.data() / "models";
  const std::pair<const char*, const char*> files[] = {
      {"parakeet-tdt-0-6b-v3", "parakeet-tdt-0.6b-v3-Q4_K_M.gguf"},
      {"lfm2-5-24b-a2b-ud-iq3-xxs", "LFM2.5-24B-A2B-UD-IQ3_XXS.gguf"},
  };
  for (const auto& [id, file] : files) {
    fs::create_directories(models / id);
    std::ofstream(models / id / file) << "GGUF stand-in";
  }
}

void EngineClient::install_engine_programs(bool converter, bool transcriber, bool llama) {
  const fs::path engine = app_.engine_folder();
  // overwrite_existing lets a test install again over programs that are already there.
  fs::create_directories(engine);
  const std::pair<bool, std::pair<const char*, const char*>> programs[] = {
      {converter, {TAVRINO_TEST_AFCONVERT, "afconvert"}},
      {transcriber, {TAVRINO_TEST_TRANSCRIBE_CLI, "transcribe-cli"}},
      {llama, {TAVRINO_TEST_LLAMA_SERVER, "llama-server"}},
  };
  for (const auto& [wanted, program] : programs) {
    if (wanted)
      fs::copy_file(program.first, engine / program.second, fs::copy_options::overwrite_existing);
  }
}

// The error_code overload makes a missing folder give an empty list instead of throwing.
std::vector<std::string> EngineClient::entries_of(std::string_view sub_folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app_.data() / sub_folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Only events named "engine-progress" are kept; their payloads are returned in the order the app
// recorded them.
nlohmann::json EngineClient::events() const {
  nlohmann::json payloads = nlohmann::json::array();
  for (const auto& [name, payload] : app_.events()) {
    if (name == "engine-progress") payloads.push_back(payload);
  }
  return payloads;
}

}  // namespace tavrino::testing
