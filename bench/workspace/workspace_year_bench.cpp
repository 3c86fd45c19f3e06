// A year of sessions (and four months): workspace documents of 300 and 1,000 recordings of the
// shape a practice builds up (tests/support/session_document.h), each figure against its
// reference measured in the same run:
//   - save_workspace through the back end's router (the arguments' text already in memory, as
//     the window hands it over) against `dd` writing as many bytes with a flush (conv=fsync);
//   - load_workspace against a plain read of the stored file and its decryption;
//   - in the real window (test build under Xvfb, WebKitWebDriver): the unlock to the first
//     screen with every recording in the sidebar against the same with an empty workspace, the
//     web process's memory against the document's size, and a one-field change (a title
//     edited inline) from its commit to the answer of its save, with the longest stretch the
//     page's main thread was held meanwhile.
// Arguments: the recording counts (default 300 1000); "--backend" runs only the first part.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/app_under_test.h"
#include "app/stored_workspace.h"
#include "core/atomic_file.h"
#include "lib/application.h"
#include "support/session_document.h"
#include "support/test_app.h"
#include "vault/encrypted_blob.h"
#include "vault/key_derivation.h"
#include "vault/vault_file.h"
#include "vault/vault_state.h"
#include "workspace/written_json_form.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavrino;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "bench-passwort-12";
constexpr int kRounds = 3;
// The key derivation's cost as the program uses it; the back-end part lowers this process's.
const KdfCost kProgramKdfCost = current_kdf_cost();

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// ---- the back end alone ----

struct Router {
  testing::TestApp app;
  Application application{app};

  bool call(std::string_view name, std::string args) {
    std::promise<bool> done;
    BinaryCall routed{std::move(args),
                      {},
                      [&](CommandAnswer a) { done.set_value(a.ok()); },
                      [&](CommandBytesAnswer a) { done.set_value(a.ok()); }};
    application.router().route(name, std::move(routed));
    return done.get_future().get();
  }
};

// `dd` writing `bytes` bytes from /dev/zero with a flush before it ends, in seconds.
double dd_seconds(const fs::path& target, std::size_t bytes) {
  const std::string command = "dd if=/dev/zero of='" + target.string() +
                              "' bs=1M iflag=count_bytes count=" + std::to_string(bytes) +
                              " conv=fsync status=none";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  const double seconds = seconds_since(start);
  fs::remove(target);
  return seconds;
}

// A plain read of the file and the decryption of what was read, in seconds.
double read_and_decrypt_seconds(const fs::path& file, std::span<const std::uint8_t> key) {
  const auto start = Clock::now();
  auto blob = read_file_bytes(file);
  if (!blob || !decrypt_in_place(key, *blob)) return 0;
  const double seconds = seconds_since(start);
  wipe_memory(blob->data(), blob->size());
  return seconds;
}

void bench_backend(int recordings) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  Router router;
  if (!router.call("setup_vault", std::string("{\"password\":\"") + kPassword + "\"}")) {
    std::printf("setup_vault failed\n");
    return;
  }
  const std::string args = "{\"workspace\":" + testing::session_document(recordings) + "}";
  const std::size_t bytes = args.size() - 14;
  double save = 1e9, dd = 1e9, load = 1e9, reference = 1e9;
  const fs::path file = router.app.data() / "workspace.vault";
  auto key = data_key(router.application.states().state<VaultState>());
  for (int round = 0; round < kRounds; ++round) {
    std::string copy = args;  // the router takes the text over, as from the transport
    const auto start = Clock::now();
    if (!router.call("save_workspace", std::move(copy))) {
      std::printf("save_workspace failed\n");
      return;
    }
    save = std::min(save, seconds_since(start));
    dd = std::min(dd, dd_seconds(router.app.data() / "dd-reference", bytes + kBlobOverheadBytes));
    const auto load_start = Clock::now();
    if (!router.call("load_workspace", "{}")) {
      std::printf("load_workspace failed\n");
      return;
    }
    load = std::min(load, seconds_since(load_start));
    reference = std::min(reference, read_and_decrypt_seconds(file, key->span()));
  }
  const auto check_start = Clock::now();
  const bool in_form = is_written_json_form(std::string_view(args).substr(13, bytes));
  const double check = seconds_since(check_start);
  std::printf(
      "%5d recordings (%.0f MB), back end, best of %d:\n"
      "  save_workspace %.3f s, dd with a flush of the same bytes %.3f s: ratio %.2f (aim <= 3)\n"
      "  load_workspace %.3f s, plain read and decryption of the file %.3f s: ratio %.2f (aim <= "
      "3)\n",
      recordings, mb(bytes), kRounds, save, dd, save / dd, load, reference, load / reference);
  std::printf("  (of which one check that the text is in the stored form: %.3f s%s)\n", check,
              in_form ? "" : ", and it is NOT");
  std::fflush(stdout);
}

// ---- the real window ----

long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

std::string status_text(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) {
      const auto start = line.find_first_not_of(" \t", field.size());
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return {};
}

bool has_variable(const fs::path& process, const std::string& variable_text) {
  std::ifstream in(process / "environ", std::ios::binary);
  std::string variable;
  while (std::getline(in, variable, '\0')) {
    if (variable == variable_text) return true;
  }
  return false;
}

// The web process of the program whose data folder is ours (the largest process of that name
// with our data folder in its environment; the network process is another).
pid_t web_process_pid(const fs::path& data_home) {
  const std::string marker = "XDG_DATA_HOME=" + data_home.string();
  pid_t found = 0;
  long largest = -1;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (status_text(pid, "Name:").rfind("WebKitWebProces", 0) != 0) continue;
    if (!has_variable(entry.path(), marker)) continue;
    const long rss = status_kib(pid, "VmRSS:");
    if (rss > largest) largest = rss, found = pid;
  }
  return found;
}

json invoke_in_page(testing::WebDriverSession& page, const std::string& body,
                    const json& args = json::array()) {
  return page.execute_async(
      "const done = arguments[arguments.length - 1]; const ipc = window.__TAVRINO_IPC__;\n"
      "(async () => {" +
          body + "})().then((ok) => done({ ok }), (error) => done({ error: String(error) }));",
      args);
}

// Notes when the unlock call is sent and answered, and the end of the first animation frame
// that shows every sidebar entry; and, for a save, when save_workspace is sent and answered.
// The transport writes each call's envelope with JSON.stringify (a call with its arguments as
// text writes the command's name with it) and reads each answer with JSON.parse.
constexpr const char* kProbe = R"JS(
  const [expected] = arguments;
  const probe = {
    sentAt: null, unlockedAt: null, renderedAt: null, saveSentAt: null, savedAt: null, waitingFor: null,
    loadAskedAt: null, loadArrivedAt: null, parseMs: 0,
  };
  window.__benchProbe = probe;
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    if (value && value.cmd === 'unlock_vault') { probe.sentAt = performance.now(); probe.waitingFor = 'unlock'; }
    if (value && value.cmd === 'load_workspace' && probe.unlockedAt !== null && probe.loadAskedAt === null) {
      probe.loadAskedAt = performance.now();
    }
    if (value === 'save_workspace' || (value && value.cmd === 'save_workspace')) {
      if (probe.saveSentAt === null) probe.saveSentAt = performance.now();
      probe.waitingFor = 'save';
    }
    return stringify.call(this, value, ...rest);
  };
  const parse = JSON.parse;
  JSON.parse = function (text, ...rest) {
    const start = performance.now();
    const value = parse.call(this, text, ...rest);
    if (probe.waitingFor === 'unlock') { probe.unlockedAt = performance.now(); probe.waitingFor = null; }
    else if (probe.waitingFor === 'save' && text === '{"ok":null}' && probe.savedAt === null) {
      probe.savedAt = performance.now();
      probe.waitingFor = null;
    } else if (typeof text === 'string' && text.length > 50000 && probe.loadArrivedAt === null && probe.unlockedAt !== null) {
      probe.loadArrivedAt = start;
      probe.parseMs = performance.now() - start;
    }
    return value;
  };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((time) => {
    try {
      callback(time);
    } finally {
      if (probe.unlockedAt !== null && probe.renderedAt === null) {
        const list = document.querySelector('[data-sidebar-list]');
        const entries = list ? list.querySelectorAll('.sidebar-item').length : -1;
        if (entries === expected && document.querySelector('.app-shell')) probe.renderedAt = performance.now();
      }
    }
  });
  return 0;
)JS";

struct FirstScreen {
  double from_call_ms = 0;    // unlock call sent -> first complete frame
  double from_answer_ms = 0;  // unlock answer -> first complete frame
  json probe;
};

// The page's lock: the back end forgets the key, then the page reloads. A reload alone leaves
// the back end unlocked, and the new page's load at its start would then read the whole
// document once more, a load no user's unlock has.
void lock_and_reload(testing::AppUnderTest& app) {
  invoke_in_page(app.page(), "await ipc.invoke('lock_vault'); return 0;");
  app.page().execute("window.location.reload(); return 0;");
}

std::optional<FirstScreen> unlock_to_first_screen(testing::AppUnderTest& app, int recordings) {
  lock_and_reload(app);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  app.wait_for_page();
  app.page().wait_for("#vault-password");
  app.page().execute(kProbe, json::array({recordings}));
  app.page().type("#vault-password", kPassword);
  app.page().click("[data-gate-submit]");
  for (int i = 0; i < 1200; ++i) {
    json probe = app.page().execute("return window.__benchProbe;");
    if (!probe["renderedAt"].is_null()) {
      const double rendered = probe["renderedAt"].get<double>();
      return FirstScreen{rendered - probe["sentAt"].get<double>(),
                         rendered - probe["unlockedAt"].get<double>(), probe};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const json seen = app.page().execute(
      "return { probe: window.__benchProbe, shown: document.body.innerText.slice(0, 400) };");
  std::printf("  (no first screen: %s)\n", seen.dump().c_str());
  return std::nullopt;
}

// Edits the shown recording's title inline and waits for the answer of the save it causes;
// meanwhile a 4 ms timer notes each stretch the main thread was held: the longest, and the one
// in which the save's call was made (the save's own work, apart from the edit's drawing).
constexpr const char* kEditTitle = R"JS(
  const probe = window.__benchProbe;
  probe.saveSentAt = null;
  probe.savedAt = null;
  probe.waitingFor = null;
  const title = document.querySelector('[data-edit-session-title]');
  if (!title) throw new Error('no title to edit');
  let last = performance.now();
  const holds = [];
  const ticker = setInterval(() => {
    const now = performance.now();
    holds.push([last, now]);
    last = now;
  }, 4);
  title.click();
  title.textContent = `Sitzung geändert ${arguments[0]}`;
  const changedAt = performance.now();
  title.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  while (probe.savedAt === null && performance.now() - changedAt < 60000) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  clearInterval(ticker);
  if (probe.savedAt === null) throw new Error('no save answered');
  const length = ([from, to]) => to - from;
  const longest = holds.reduce((a, b) => (length(b) > length(a) ? b : a), [0, 0]);
  const save = holds.find(([from, to]) => from <= probe.saveSentAt && probe.saveSentAt <= to) ?? [0, 0];
  return {
    savedMs: probe.savedAt - changedAt, sentMs: probe.saveSentAt - changedAt,
    longest: length(longest), longestAt: longest[0] - changedAt, saveHold: length(save),
  };
)JS";

// workspace.vault of `text` under the program's data key, written as the back end writes it.
bool store_document(const fs::path& folder, const std::string& text) {
  set_kdf_cost_for_tests(kProgramKdfCost);
  return testing::store_workspace(folder, kPassword, text);
}

void bench_window(int recordings) {
  testing::AppUnderTest app;
  app.wait_for_page();
  app.set_up_vault(kPassword);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the first save
  const fs::path data_home = app.data_folder().parent_path();
  const auto empty = unlock_to_first_screen(app, 0);

  // The page's own stored document (its templates and profile) with the recordings in it, so
  // that the load finds nothing to migrate, as after months of use.
  const json stored = invoke_in_page(app.page(), "return ipc.invokeText('load_workspace');");
  const std::optional<std::string> with = testing::with_recordings(
      stored.contains("ok") ? stored["ok"].get<std::string>() : "", recordings);
  if (!with) {
    std::printf("%5d recordings, window: the page's stored document has no empty recordings list\n",
                recordings);
    return;
  }
  const std::string& document = *with;
  lock_and_reload(app);  // nothing saves over ours
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  app.wait_for_page();
  if (!store_document(app.data_folder(), document)) {
    std::printf("%5d recordings, window: the document could not be stored\n", recordings);
    return;
  }
  const pid_t web_before = web_process_pid(data_home);
  const long locked_kib = web_before ? status_kib(web_before, "VmRSS:") : 0;
  const auto large = unlock_to_first_screen(app, recordings);
  if (!empty || !large) {
    std::printf("%5d recordings, window: the first screen was not reached\n", recordings);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // settled, entries written ahead
  const pid_t web = web_process_pid(data_home);
  const long web_kib = web ? status_kib(web, "VmRSS:") : 0;
  json edit = invoke_in_page(app.page(), kEditTitle, json::array({recordings}));
  // Once more when the page has been left alone a while: what the engine still holds then
  // is the loaded workspace itself, not what its loading left for the collector.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  const long web_settled_kib = web ? status_kib(web, "VmRSS:") : 0;

  std::printf("%5d recordings (%.0f MB), real window:\n", recordings, mb(document.size()));
  std::printf(
      "  unlock call -> first screen %.0f ms, empty workspace %.0f ms; unlock answer -> first "
      "screen %.0f ms, empty %.0f ms: %.0f ms more than empty (aim: first screen within 1 s)\n",
      large->from_call_ms, empty->from_call_ms, large->from_answer_ms, empty->from_answer_ms,
      large->from_answer_ms - empty->from_answer_ms);
  const json& p = large->probe;
  if (!p["loadAskedAt"].is_null() && !p["loadArrivedAt"].is_null()) {
    const double t0 = p["unlockedAt"].get<double>();
    std::printf(
        "    after the unlock answer: load_workspace asked at %.0f ms, its text (or outline) "
        "arrived at %.0f ms, parsed in %.0f ms; first screen at %.0f ms\n",
        p["loadAskedAt"].get<double>() - t0, p["loadArrivedAt"].get<double>() - t0,
        p["parseMs"].get<double>(), p["renderedAt"].get<double>() - t0);
  }
  if (web_kib > 0) {
    std::printf(
        "  web process resident %.0f MB = %.2fx the document (aim < 5); %.0f MB more than "
        "before the unlock = %.2fx\n",
        static_cast<double>(web_kib) * 1024 / 1e6,
        static_cast<double>(web_kib) * 1024 / static_cast<double>(document.size()),
        static_cast<double>(web_kib - locked_kib) * 1024 / 1e6,
        static_cast<double>(web_kib - locked_kib) * 1024 / static_cast<double>(document.size()));
    std::printf("    after an edit and 8 s left alone: %.0f MB = %.2fx the document\n",
                static_cast<double>(web_settled_kib) * 1024 / 1e6,
                static_cast<double>(web_settled_kib) * 1024 / static_cast<double>(document.size()));
  } else {
    std::printf("  (the web process was not found: no memory figure)\n");
  }
  if (edit.contains("ok")) {
    const json& e = edit["ok"];
    std::printf(
        "  one title edited: save sent after %.0f ms (300 ms of it the debounce), answered after "
        "%.0f ms (aim < 2000)\n"
        "    main thread held by the save's own work at most %.0f ms (aim < 50); longest hold "
        "meanwhile %.0f ms, from %.0f ms after the edit\n",
        e["sentMs"].get<double>(), e["savedMs"].get<double>(), e["saveHold"].get<double>(),
        e["longest"].get<double>(), e["longestAt"].get<double>());
  } else {
    std::printf("  one title edited: failed: %s\n", edit.dump().c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  bool window = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--backend") {
      window = false;
    } else {
      counts.push_back(std::stoi(arg));
    }
  }
  if (counts.empty()) counts = {300, 1000};
  std::printf("bench_workspace_year\n");
  for (int recordings : counts) bench_backend(recordings);
  if (window) {
    for (int recordings : counts) bench_window(recordings);
  }
  return 0;
}
