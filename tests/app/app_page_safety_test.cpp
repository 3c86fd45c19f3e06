// The page's one way in, the web process's sandbox and its crashes, seen in real runs under
// Xvfb: calls the bridge refuses, memory scanned for the password afterwards, the web process's
// namespaces, a killed web process.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_under_test.h"
#include "app/x11_windows.h"
#include "core/child_process.h"
#include "support/process_memory.h"

namespace tavrino::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// WebKit's web process names itself so (the kernel keeps 15 characters).
constexpr const char* kWebProcessName = "WebKitWebProces";
// The text the bridge answers for every call it refuses before a command sees it.
constexpr const char* kInvalidMessage = "Ungültige Nachricht der Seite.";

// Polls up to 300 times at 100 ms (about 30 s) for a descendant with the web process's name;
// `other_than` skips one pid, so after a kill this waits for the replacement, while the empty
// default equals no pid and the first one found is returned.
std::optional<pid_t> wait_for_web_process(pid_t program, std::optional<pid_t> other_than = {}) {
  for (int i = 0; i < 300; ++i) {
    for (pid_t pid : descendants_named(program, kWebProcessName)) {
      if (pid != other_than) return pid;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// Whether the web process has loaded the page bridge module.
bool wait_for_bridge_module(pid_t web) {
  // Polls up to 300 times at 100 ms for the module's file name in the process's memory map, which
  // appears once the web process has loaded it.
  for (int i = 0; i < 300; ++i) {
    if (proc_text(web, "maps").find("libtavrino-page-bridge.so") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The link target names the namespace kind and its inode, so two processes share a namespace
// exactly when the strings are equal; a failed read gives an empty string.
std::string namespace_of(pid_t pid, const std::string& kind) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, ec).string();
}

// Whether bubblewrap can make the namespaces WebKit's sandbox needs on this machine.
bool sandbox_possible() {
  // Runs `true` under bwrap with every namespace unshared and the root bound read-only; only an
  // exit with success counts as possible, and a missing bwrap or xdg-dbus-proxy counts as
  // impossible before anything is started.
  ChildOptions options;
  options.argv = {"/usr/bin/bwrap",
                  "--unshare-all",
                  "--unshare-user-try",
                  "--die-with-parent",
                  "--ro-bind",
                  "/",
                  "/",
                  "--proc",
                  "/proc",
                  "--dev",
                  "/dev",
                  "true"};
  options.out = Stdio::kNull;
  options.err = Stdio::kNull;
  if (!fs::exists("/usr/bin/bwrap") || !fs::exists("/usr/bin/xdg-dbus-proxy")) return false;
  auto child = ChildProcess::start(options);
  return child && child->wait().success();
}

TEST(AppPageSafety, BadCallsAreRefusedOnTheOneWayInAndLeaveNoPasswordBehind) {
  AppUnderTest app;
  app.wait_for_page();
  // The password is made in the page from its reversal, so that the driver's own copies of the
  // script's arguments (in the program) cannot be taken for the program's.
  const std::string password = "Leuchtturm-Zitrone-Fahrrad-90417";
  const std::string reversed(password.rbegin(), password.rend());
  // The malformed calls come while the vault is locked, between a lock and a real unlock: a
  // 257-character key carrying bytes and nine byte arguments must both be refused, and the unlock
  // after them must still work over the same bridge. `outcome` turns undefined into null and any
  // string over 40 characters into 'text', so the recovery key never enters the result.
  json result = app.page().execute_async(R"JS(
    const [reversed, done] = arguments;
    const password = reversed.split('').reverse().join('');
    const ipc = window.__TAVRINO_IPC__;
    const outcome = (promise) => promise.then((ok) => ({ ok: ok === undefined ? null : typeof ok === 'string' && ok.length > 40 ? 'text' : ok }), (error) => ({ error }));
    (async () => {
      const out = {};
      out.setup = await outcome(ipc.invoke('setup_vault', { password }));
      out.lock = await outcome(ipc.invoke('lock_vault'));
      out.longKey = await outcome(ipc.invoke('app_status', { ['k'.repeat(257)]: new Uint8Array(1) }));
      const nine = {};
      for (let i = 0; i < 9; i += 1) nine['b' + i] = new Uint8Array(1);
      out.nineParts = await outcome(ipc.invoke('app_status', nine));
      out.unlock = await outcome(ipc.invoke('unlock_vault', { password }));
      out.status = await outcome(ipc.invoke('vault_status'));
      out.relock = await outcome(ipc.invoke('lock_vault'));
      // WebKit's own paths are gone: no message channel, and the old call path is no page.
      out.channel = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrino);
      out.callPath = await fetch('tavrino://localhost/.call', { method: 'POST', body: new Uint8Array([255, 255, 255, 255]) })
        .then((response) => response.status, () => 'refused');
      out.bridgeGlobal = typeof window.__tavrinoBridge__;
      return out;
    })().then(done, (error) => done({ thrown: String(error) }));
  )JS",
                                         json::array({reversed}));
  ASSERT_FALSE(result.contains("thrown")) << result.dump();
  EXPECT_EQ(result["setup"], json({{"ok", "text"}})) << "the recovery key";
  EXPECT_EQ(result["longKey"], json({{"error", kInvalidMessage}}));
  EXPECT_EQ(result["nineParts"], json({{"error", kInvalidMessage}}));
  EXPECT_EQ(result["unlock"], json({{"ok", nullptr}})) << "over the same bridge";
  EXPECT_EQ(result["status"], json({{"ok", true}}));
  EXPECT_EQ(result["relock"], json({{"ok", nullptr}}));
  EXPECT_EQ(result["channel"], "undefined");
  // The former call path is not served at all: a POST to it answers 404.
  EXPECT_EQ(result["callPath"], 404);
  EXPECT_EQ(result["bridgeGlobal"], "undefined");

  const pid_t program = app.program_pid();
  // After the relock, no copy of the password may be left in the program's memory; the page got it
  // only reversed, so the driver's copy of the script argument does not match.
  EXPECT_EQ(occurrences_in_memory(program, password), 0) << "in the program";
  // The page's script engine keeps the strings the page made; they are not ours to wipe, so
  // the web process's count is only reported.
  if (auto web = descendant_named(program, kWebProcessName)) {
    RecordProperty("password_in_web_process", occurrences_in_memory(*web, password));
  }
}

TEST(AppPageSafety, APasswordInACallOfAnyNameIsWipedFromTheProgram) {
  // Names the page's own envelope form does not carry as they are (a backslash, a quote) and
  // names no command has; then a real unlock and a lock, after which no copy may be left.
  AppUnderTest app;
  app.wait_for_page();
  const std::string password = "Kompass-Wacholder-Laterne-58203";
  const std::string reversed(password.rbegin(), password.rend());
  // Five names that no command has, four note sizes each, and two ways of sending make 40 calls,
  // each of which must fail with an error starting "Command "; the listen call carries the
  // password in an extra argument and must still succeed. Only after the real unlock and lock is
  // the memory searched.
  json result = app.page().execute_async(R"JS(
    const [reversed, done] = arguments;
    const password = reversed.split('').reverse().join('');
    const ipc = window.__TAVRINO_IPC__;
    const outcome = (promise) => promise.then((ok) => ({ ok: typeof ok === 'string' && ok.length > 40 ? 'text' : ok ?? null }), (error) => ({ error }));
    (async () => {
      const out = {};
      out.setup = await outcome(ipc.invoke('setup_vault', { password }));
      out.lock = await outcome(ipc.invoke('lock_vault'));
      const names = ['unlock_vault\\', 'x"', 'unlock_vault ', 'Unlock_vault', 'setup_vault\\"'];
      // Of several sizes, so that later allocations of the program do not happen to cover them.
      out.odd = [];
      for (const name of names) {
        for (const size of [0, 300, 5000, 70000]) {
          const note = 'n'.repeat(size);
          out.odd.push(await outcome(ipc.invoke(name, { password, note })));
          out.odd.push(await outcome(ipc.invokeArgsText(name, JSON.stringify({ note, recovery: password, password }))));
        }
      }
      out.listen = await outcome(ipc.invoke('plugin:event|listen', { event: 'engine-progress', target: null, handler: 7, password }));
      out.unlock = await outcome(ipc.invoke('unlock_vault', { password }));
      out.relock = await outcome(ipc.invoke('lock_vault'));
      return out;
    })().then(done, (error) => done({ thrown: String(error) }));
  )JS",
                                         json::array({reversed}));
  ASSERT_FALSE(result.contains("thrown")) << result.dump();
  EXPECT_EQ(result["setup"], json({{"ok", "text"}}));
  for (const json& odd : result["odd"]) {
    ASSERT_TRUE(odd.contains("error")) << odd.dump();
    EXPECT_TRUE(odd["error"].get<std::string>().starts_with("Command ")) << odd.dump();
  }
  EXPECT_TRUE(result["listen"].contains("ok")) << result.dump();
  EXPECT_EQ(result["unlock"], json({{"ok", nullptr}}));
  EXPECT_EQ(result["relock"], json({{"ok", nullptr}}));
  EXPECT_EQ(occurrences_in_memory(app.program_pid(), password), 0) << "in the program";
}

TEST(AppPageSafety, WebProcessRunsInItsOwnNamespaces) {
  // Without working namespaces the program runs the page unsandboxed, so the comparison below
  // would fail for reasons of the machine, not of the program.
  if (!sandbox_possible()) {
    GTEST_SKIP() << "bubblewrap cannot create namespaces on this machine (or bwrap or "
                    "xdg-dbus-proxy is missing): the program runs the page unsandboxed here";
  }
  AppUnderTest app;
  app.wait_for_page();
  const pid_t program = app.program_pid();
  auto web = wait_for_web_process(program);
  ASSERT_TRUE(web.has_value()) << "no web process below the program";
  // The display's shared memory needs the program's IPC namespace; WebKit keeps that one.
  for (const char* kind : {"mnt", "pid", "uts", "net"}) {
    SCOPED_TRACE(kind);
    const std::string ours = namespace_of(program, kind);
    ASSERT_FALSE(ours.empty());
    // Each of the four namespaces of the web process must differ from the program's; the IPC
    // namespace is left out on purpose.
    EXPECT_NE(namespace_of(*web, kind), ours);
  }
  // The page still reaches the program through the sandbox.
  EXPECT_EQ(app.page().execute_async(R"JS(
    const [done] = arguments;
    window.__TAVRINO_IPC__.invoke('app_status').then(done, (error) => done({ error }));
  )JS"),
            "local");
}

TEST(AppPageSafety, WithoutTheSandboxThePageStillRunsAndTheProgramSaysSoOnce) {
  // No bubblewrap on the search path stands for a system that cannot make the namespaces.
  TempFolder empty_path;
  VirtualDisplay display;
  // A PATH with only an empty folder hides bwrap, which stands for a system without the
  // namespaces.
  ProgramFolders folders(display, {{"PATH", empty_path.path().string()}});
  RunningProgram run(program_path(), folders.environment());
  ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal").has_value())
      << run.error_output();
  auto web = wait_for_web_process(run.pid());
  ASSERT_TRUE(web.has_value()) << run.error_output();
  EXPECT_TRUE(wait_for_bridge_module(*web));
  // Without a sandbox the web process shares the program's mount namespace but still loads the
  // bridge module.
  EXPECT_EQ(namespace_of(*web, "mnt"), namespace_of(run.pid(), "mnt"));
  const std::string note =
      "Hinweis: Die Seite läuft ohne Sandbox, weil dieses System die Namensräume dafür nicht "
      "anlegen kann (bwrap, xdg-dbus-proxy).\n";
  const std::string& err = run.error_output();
  const std::size_t at = err.find(note);
  EXPECT_NE(at, std::string::npos) << err;
  // A second search from just after the first hit must find nothing, so the note is printed
  // exactly once.
  EXPECT_EQ(err.find(note, at + 1), std::string::npos) << "said more than once: " << err;
}

// Without the driver: an automation session ends with the page's process.
TEST(AppPageSafety, AKilledWebProcessCostsAReloadAndASecondSoonAfterStopsIt) {
  VirtualDisplay display;
  ProgramFolders folders(display);
  RunningProgram run(program_path(), folders.environment());
  ASSERT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal").has_value())
      << run.error_output();
  auto first = wait_for_web_process(run.pid());
  ASSERT_TRUE(first.has_value()) << run.error_output();
  ASSERT_TRUE(wait_for_bridge_module(*first));
  // The first kill must bring a new web process with its bridge and the crash-and-reload message.
  ASSERT_EQ(::kill(*first, SIGKILL), 0);

  // The page again, in a new web process with its bridge.
  auto second = wait_for_web_process(run.pid(), first);
  ASSERT_TRUE(second.has_value()) << "no new web process: " << run.error_output();
  EXPECT_TRUE(wait_for_bridge_module(*second)) << "the new page has no bridge";
  EXPECT_NE(run.error_output().find("Der Seitenprozess ist beendet worden (abgestürzt); die "
                                    "Seite wird neu geladen.\n"),
            std::string::npos)
      << run.error_output();

  ASSERT_EQ(::kill(*second, SIGKILL), 0);
  // The 3 s after the second kill give the program time to react before the test checks that no
  // third process was started and the window is still open.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(run.wait_for_end(0ms).has_value()) << "the window stays";
  // Any web-process descendant still listed must be the killed second one; a different pid means
  // the page was loaded a third time.
  for (pid_t pid : descendants_named(run.pid(), kWebProcessName))
    EXPECT_EQ(pid, *second) << "a third web process was started";
  const std::string& err = run.error_output();
  EXPECT_NE(err.find("Der Seitenprozess ist erneut beendet worden (abgestürzt). Die Seite ist "
                     "kurz hintereinander zweimal abgestürzt"),
            std::string::npos)
      << err;
}

TEST(AppPageSafety, WithoutTheBridgeModuleNothingCanCall) {
  VirtualDisplay display;
  // The environment variable makes the program start as if the bridge module were missing.
  ProgramFolders folders(display, {{"TAVRINO_TEST_WITHOUT_PAGE_BRIDGE", "1"}});
  RunningProgram run(program_path(), folders.environment());
  EXPECT_TRUE(find_top_level_window(display.name(), "Tavrino Lokal").has_value())
      << "the window says why: " << run.error_output();
  std::this_thread::sleep_for(2s);
  // After 2 s there must be no web process at all, while the program keeps running and its error
  // output names the missing module.
  EXPECT_FALSE(descendant_named(run.pid(), kWebProcessName).has_value())
      << "no page is shown that could call nothing";
  EXPECT_FALSE(run.wait_for_end(0ms).has_value());
  const std::string& err = run.error_output();
  EXPECT_NE(err.find("Tavrino Lokal ist unvollständig installiert: das Seitenmodul "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("libtavrino-page-bridge.so fehlt."), std::string::npos) << err;
}

}  // namespace
}  // namespace tavrino::testing
