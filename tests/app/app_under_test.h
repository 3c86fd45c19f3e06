#pragma once
// The real program in a private X display: Xvfb and WebKitWebDriver started by the test on
// loopback, the program launched by the driver in its test-build automation mode, with its own
// HOME and XDG folders, so nothing of the machine's user is read or written.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/webdriver_client.h"
#include "core/child_process.h"
#include "support/test_app.h"

namespace tavrino::testing {

// A loopback port nobody listens on at this moment.
int unused_loopback_port();

// The built program and page, as the build tree holds them.
std::filesystem::path program_path();
std::filesystem::path built_page_folder();
// The release build the app command runs ($TAVRINO_RELEASE_BUILD, else build-release in the
// checkout; the test command builds it before the tests).
std::filesystem::path release_build_folder();
// The headless command host of this build.
std::filesystem::path router_host_path();

// A private X server; stopped with its owner.
class VirtualDisplay {
 public:
  VirtualDisplay();
  const std::string& name() const { return name_; }  // ":N"

 private:
  std::optional<ChildProcess> server_;
  std::string name_;
};

// HOME, XDG folders and the variables the program reads, all under one temporary folder. An
// entry of `extra_environment` replaces the default of the same name.
class ProgramFolders {
 public:
  explicit ProgramFolders(const VirtualDisplay& display,
                          std::vector<std::pair<std::string, std::string>> extra_environment = {});
  std::filesystem::path data_folder() const;   // the program's own folder under XDG_DATA_HOME
  std::filesystem::path cache_folder() const;  // and under XDG_CACHE_HOME
  const std::vector<std::pair<std::string, std::string>>& environment() const {
    return environment_;
  }

 private:
  TempFolder root_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

// Runs the program without the driver and collects what it writes on standard error.
struct PlainRun {
  ExitStatus status;
  std::string error_output;
};
PlainRun run_program_until_exit(
    const std::vector<std::pair<std::string, std::string>>& environment);

// A program started without the driver, running until it ends or its owner goes; what it
// writes on standard error is collected.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 std::vector<std::string> arguments = {});
  // Waits up to `limit` for the end; nothing when it still runs.
  std::optional<ExitStatus> wait_for_end(std::chrono::milliseconds limit);
  const std::string& error_output();
  pid_t pid() const { return program_->pid(); }

 private:
  std::optional<ChildProcess> program_;
  UniqueFd err_;
  std::string error_output_;
};

// A private PulseAudio daemon with one microphone (a null source), reachable through a unix
// socket in its own folder; ended with its owner.
class SoundServer {
 public:
  SoundServer();
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  TempFolder folder_;
  std::optional<ChildProcess> daemon_;
};

class AppUnderTest {
 public:
  explicit AppUnderTest(std::vector<std::pair<std::string, std::string>> extra_environment = {});
  ~AppUnderTest();

  WebDriverSession& page() { return *session_; }
  const VirtualDisplay& display() const { return display_; }
  std::filesystem::path data_folder() const { return folders_.data_folder(); }
  // Where the program takes its engine programs from, for this machine's architecture: the
  // tests put the stand-ins there. Not created here.
  std::filesystem::path engine_folder() const;
  // Waits until the page has loaded and the transport is injected.
  void wait_for_page();
  // Marks the first-run introduction as done and loads the page again: for runs that are not
  // about the introduction, whose overlay would take their clicks.
  void skip_onboarding();
  // Sets the vault up through the page's first screen with `password` and passes the recovery
  // key's screen, up to the workspace.
  void set_up_vault(const std::string& password);
  // Ends the program and starts it again with the same folders.
  void restart();
  // The program the driver started; fails the test when there is none.
  pid_t program_pid() const;

 private:
  VirtualDisplay display_;
  ProgramFolders folders_;
  int port_ = 0;
  std::optional<ChildProcess> driver_;
  std::unique_ptr<WebDriverSession> session_;
};

}  // namespace tavrino::testing
