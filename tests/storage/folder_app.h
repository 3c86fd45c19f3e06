#pragma once
// An application over one given data folder, and a blocking call through its router; shared by
// the crash test and the child process it kills.

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/folders.h"
#include "lib/application.h"

namespace tavrino::testing {

class FolderApp : public AppHandle {
 public:
  explicit FolderApp(std::filesystem::path data) : data_(std::move(data)) {}
  Result<std::filesystem::path> app_data_folder() const override {
    if (auto made = create_folder(data_, 0700); !made) return made.failure();
    return data_;
  }
  Result<std::filesystem::path> downloads_folder() const override { return data_ / "Downloads"; }
  std::filesystem::path resource_folder() const override { return data_ / "resources"; }
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  std::filesystem::path data_;
};

// The answer's JSON text, or the error text.
inline CommandAnswer call_blocking(Application& application, std::string_view command,
                                   const nlohmann::json& args) {
  auto promise = std::make_shared<std::promise<CommandAnswer>>();
  auto answer = promise->get_future();
  if (!application.router().route(
          command, args.dump(), [promise](CommandAnswer a) { promise->set_value(std::move(a)); })) {
    return fail("not routed");
  }
  return answer.get();
}

inline constexpr const char* kCrashTestPassword = "korrektes-pferd-batterie";

// The document of save number `n`: its size varies, so a torn file cannot pass for a whole one.
inline nlohmann::json crash_test_document(std::int64_t n) {
  return {{"n", n},
          {"pad", std::string(static_cast<std::size_t>(2000 + (n % 13) * 3000),
                              static_cast<char>('a' + n % 26))}};
}

// The recording of store number `n`: its length and bytes depend on `n`, so neither a torn
// file nor another store's file can pass for it.
inline std::vector<std::uint8_t> crash_test_audio(std::int64_t n) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(300'000 + (n % 11) * 20'000));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + n);
  return bytes;
}

}  // namespace tavrino::testing
