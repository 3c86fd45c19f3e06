#pragma once
// What both vault benchmarks share: an application over a fresh temporary data folder, a
// blocking call through its router, and the process's memory figures.

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/folders.h"
#include "lib/application.h"

namespace tavrino::bench {

class TempApp : public AppHandle {
 public:
  TempApp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tavrino-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~TempApp() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Result<std::filesystem::path> app_data_folder() const override {
    if (auto made = create_folder(root_ / "data", 0700); !made) return made.failure();
    return root_ / "data";
  }
  Result<std::filesystem::path> downloads_folder() const override { return root_ / "Downloads"; }
  std::filesystem::path resource_folder() const override { return root_ / "resources"; }
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  std::filesystem::path root_;
};

inline CommandAnswer call_blocking(Application& application, std::string_view command,
                                   std::string args_text) {
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto answer = promise->get_future();
  if (!application.router().route(command, std::move(args_text), [promise](CommandAnswer a) {
        promise->set_value(std::move(a));
      })) {
    return fail("not routed");
  }
  return answer.get();
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}

// Sets the peak resident size back to the current one, so VmHWM measures from here on.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tavrino::bench
