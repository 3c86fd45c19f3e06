#pragma once
// Test doubles for the running application: a temporary folder tree and captured events.

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/child_process.h"

namespace tavrino::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An application whose data, Downloads and resource folders live in one temporary folder:
// <root>/data, <root>/Downloads, <root>/resources.
class TestApp : public AppHandle {
 public:
  TestApp();
  Result<std::filesystem::path> app_data_folder() const override;
  Result<std::filesystem::path> downloads_folder() const override;
  std::filesystem::path resource_folder() const override;
  void emit(std::string_view event, const nlohmann::json& payload) override;

  std::filesystem::path root() const { return root_.path(); }
  std::filesystem::path data() const { return root_.path() / "data"; }
  std::vector<std::pair<std::string, nlohmann::json>> events() const;
  // Makes every data-folder lookup fail with `cause`, as a missing HOME would.
  void fail_data_folder(std::string cause) { data_failure_ = std::move(cause); }

 private:
  TempFolder root_;
  std::string data_failure_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// Starts `program` (the headless command host) as a test does: HOME, the data folder and the
// resource folder under `home` (<home>/data, <home>/resources), input and output piped.
ChildOptions host_options(const std::filesystem::path& program, const std::filesystem::path& home);

}  // namespace tavrino::testing
