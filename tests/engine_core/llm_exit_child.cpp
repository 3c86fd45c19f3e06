// Starts a chat completion against a server that never gets ready and ends the program while
// the call still waits: the server must not outlive the program.
//   llm_exit_child ROOT   (ROOT/resources holds the engine folder, ROOT/data the data folder)

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/llm_server.h"

namespace {
namespace fs = std::filesystem;

class ChildApp : public tavrino::AppHandle {
 public:
  explicit ChildApp(fs::path root) : root_(std::move(root)) {}
  tavrino::Result<fs::path> app_data_folder() const override { return root_ / "data"; }
  tavrino::Result<fs::path> downloads_folder() const override { return root_ / "Downloads"; }
  fs::path resource_folder() const override { return root_ / "resources"; }
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  fs::path root_;
};

// The stand-in writes its record once it runs.
bool server_started() {
  const char* record = std::getenv("TAVRINO_LLAMA_STANDIN_RECORD");
  return record != nullptr && fs::exists(record);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  static ChildApp app{fs::path(argv[1])};
  std::thread([] {
    (void)tavrino::run_windows_llm(app, app.resource_folder() / "model.gguf", "s", "u", {}, 0.2f);
  }).detach();
  for (int attempt = 0; attempt < 1000 && !server_started(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return server_started() ? 0 : 1;
}
