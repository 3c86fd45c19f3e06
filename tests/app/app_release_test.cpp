// The release program as the app command builds it and as `cmake --install` installs it:
// it starts and shows its window, and it holds none of the test build's facilities.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "app/app_under_test.h"
#include "app/x11_windows.h"
#include "support/process_memory.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool executable(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

fs::path release_program() {
  const fs::path program = release_build_folder() / "bin" / "tavrino";
  if (!fs::exists(program)) {
    ADD_FAILURE() << "no release program at " << program
                  << "; the test command builds it (bash scripts/build-release.sh)";
  }
  return program;
}

// Whether a process below `parent` (WebKit's web process, inside its sandbox) has loaded a
// module named `name`.
bool child_maps(pid_t parent, const std::string& name) {
  for (pid_t pid : descendants_of(parent)) {
    if (proc_text(pid, "maps").find(name) != std::string::npos)
      return true;
  }
  return false;
}

// Starts `program` on its own display and folders and waits for its window, whose page runs
// with the bridge module found beside the program.
void expect_window_shows(const fs::path& program,
                         std::vector<std::pair<std::string, std::string>> environment_changes,
                         std::vector<std::string> arguments = {}) {
  VirtualDisplay display;
  ProgramFolders folders(display, std::move(environment_changes));
  RunningProgram run(program, folders.environment(), std::move(arguments));
  EXPECT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal").has_value())
      << "no window; standard error: " << run.error_output();
  bool bridged = false;
  for (int i = 0; i < 100 && !(bridged = child_maps(run.pid(), "libtavrino-page-bridge.so")); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(bridged) << "the web process runs without the page bridge module";
  EXPECT_FALSE(run.wait_for_end(0ms).has_value()) << run.error_output();
}

TEST(ReleaseProgram, ShowsItsWindowAndIgnoresTheTestSwitches) {
  const fs::path program = release_program();
  ASSERT_TRUE(fs::exists(program));
  // A development server the program must not load its page from.
  httplib::Server server;
  std::atomic<int> requests = 0;
  server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.set_content("<html></html>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });

  expect_window_shows(
      program, {{"TAVRINO_DEV_SERVER_URL", "http://127.0.0.1:" + std::to_string(port) + "/"}},
      {"--automation"});
  server.stop();
  serving.join();
  EXPECT_EQ(requests.load(), 0) << "the release program asked the development server";
}

TEST(ReleaseProgram, HoldsNoneOfTheTestFacilities) {
  const fs::path program = release_program();
  ASSERT_TRUE(fs::exists(program));
  const std::string release = file_bytes(program);
  const std::string test_build = file_bytes(program_path());
  // What each facility cannot do without: the toolkit calls it makes, the switch and the
  // variables it reads. The test build holds every one, which shows the search finds them.
  struct Case {
    const char* facility;
    const char* mark;
  };
  const Case cases[] = {
      {"automation", "webkit_web_context_set_automation_allowed"},
      {"automation", "--automation"},
      {"inspector", "webkit_settings_set_enable_developer_extras"},
      {"development server", "TAVRINO_DEV_SERVER_URL"},
      {"hub override", "TAVRINO_TEST_MODEL_HUB"},
      {"forced hardware", "TAVRINO_TEST_HARDWARE"},
      {"calls without the bridge module", "TAVRINO_TEST_WITHOUT_PAGE_BRIDGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.facility) + ": " + c.mark);
    EXPECT_NE(test_build.find(c.mark), std::string::npos);
    EXPECT_EQ(release.find(c.mark), std::string::npos);
  }
  // No stand-in beside the engine programs, no headless host, no benchmark.
  std::set<std::string> engine;
  for (const auto& entry :
       fs::directory_iterator(release_build_folder() / "bin/binaries/linux" / TAVRINO_ARCH_WORD))
    engine.insert(entry.path().filename().string());
  EXPECT_EQ(engine, (std::set<std::string>{"afconvert", "capturon"}));
  EXPECT_FALSE(fs::exists(release_build_folder() / "bin/tavrino-router-host"));
}

TEST(ReleaseProgram, InstallsAsADesktopApplicationThatStarts) {
  ASSERT_TRUE(fs::exists(release_program()));
  TempFolder prefix_folder;
  const fs::path prefix = prefix_folder.path() / "installed tavrino";
  ChildOptions options;
  options.argv = {TAVRINO_CMAKE_COMMAND, "--install", release_build_folder().string(), "--prefix",
                  prefix.string()};
  options.out = Stdio::kNull;
  options.err = Stdio::kInherit;
  auto install = ChildProcess::start(options);
  ASSERT_TRUE(install) << install.error();
  ASSERT_TRUE(install->wait().success());

  const fs::path engine = prefix / "share/tavrino/binaries/linux" / TAVRINO_ARCH_WORD;
  for (const fs::path& program :
       {prefix / "bin/tavrino", engine / "capturon", engine / "afconvert"}) {
    EXPECT_TRUE(executable(program)) << program;
  }
  std::set<std::string> modules;
  for (const auto& entry : fs::directory_iterator(prefix / "lib/tavrino/web-extensions"))
    modules.insert(entry.path().filename().string());
  EXPECT_EQ(modules, std::set<std::string>{"libtavrino-page-bridge.so"})
      << "WebKit loads every module of the folder";
  const std::string icon =
      file_bytes(prefix / "share/icons/hicolor/512x512/apps/de.tavrino.lokal.png");
  EXPECT_FALSE(icon.empty());
  EXPECT_TRUE(icon == file_bytes(TAVRINO_MARK_PATH)) << "the icon is not the mark";

  const std::string entry = file_bytes(prefix / "share/applications/de.tavrino.lokal.desktop");
  for (const std::string& line : std::vector<std::string>{
           "[Desktop Entry]\n", "\nType=Application\n", "\nName=Tavrino Lokal\n",
           "\nIcon=de.tavrino.lokal\n", "\nExec=\"" + (prefix / "bin/tavrino").string() + "\"\n",
           "\nTerminal=false\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << " missing in:\n" << entry;
  }

  // Started as the desktop starts it: no resource folder given, so it finds its own.
  expect_window_shows(prefix / "bin/tavrino", {{"TAVRINO_RESOURCE_DIR", ""}});
}

}  // namespace
}  // namespace tavrino::testing
