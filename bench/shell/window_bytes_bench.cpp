// In the real window (test build under Xvfb, WebKitWebDriver), one run each:
//   - store_audio of 8, 128 and 512 MiB from page script: MB/s and the program's (UI process)
//     peak memory above its resident size before the call, against the back end's own store of
//     the same bytes (encryption, write) measured in this process in the same run;
//   - reading back a 128 MiB capture through read_capturon in 262,144-byte pieces against `cat`
//     of the same file, and beside it what fresh arrays for as many bytes cost the page alone
//     (on machines where touching new memory is slow, that bounds every way into the page);
//   - unlock answer to the first complete render with 1,000 recordings and 200 reports against
//     an empty workspace, with where the time went: the commands asked after the unlock answer,
//     the page's parse of the workspace text, its animation-frame work and the frame's style and
//     layout pass, and the back end's own load of the same document in this process.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "app/app_under_test.h"
#include "lib/application.h"
#include "vault/key_derivation.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavrino;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kCaptureBytes = 128 * kMiB;
constexpr const char* kPassword = "bench-passwort-12";
#if defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#else
constexpr const char* kArchitecture = "x86_64";
#endif

// A field of /proc/PID/status in KiB.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return 0;
}

// The program the driver started for this run: the one whose data folder is ours.
pid_t program_pid(const fs::path& data_home) {
  const std::string marker = "XDG_DATA_HOME=" + data_home.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(TAVRINO_PROGRAM_PATH)) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == marker) return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

json invoke_in_page(testing::WebDriverSession& page, const std::string& body,
                    const json& args = json::array()) {
  return page.execute_async(
      "const done = arguments[arguments.length - 1]; const ipc = window.__TAVRINO_IPC__;\n"
      "(async () => {" +
          body + "})().then((ok) => done({ ok }), (error) => done({ error: String(error) }));",
      args);
}

// The back end's own store of `size` bytes: store_audio through the router with the bytes
// already in memory, as the window hands them over.
double backend_store_seconds(std::size_t size) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  testing::TestApp app;
  Application application(app);
  auto call = [&](std::string_view name, std::string args, std::vector<BinaryArgument> binary) {
    std::promise<bool> done;
    BinaryCall routed{std::move(args), std::move(binary),
                      [&](CommandAnswer a) { done.set_value(a.ok()); },
                      [&](CommandBytesAnswer a) { done.set_value(a.ok()); }};
    application.router().route(name, std::move(routed));
    return done.get_future().get();
  };
  if (!call("setup_vault", R"({"password":"bench-passwort-12"})", {})) return 0;
  std::vector<std::uint8_t> bytes(size);
  std::mt19937_64 random(7);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  const auto start = Clock::now();
  const bool ok = call("store_audio", R"({"filename":"aufnahme.m4a"})",
                       {BinaryArgument::own("bytes", std::move(bytes))});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : 0;
}

double mb_per_s(std::size_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

// Fills window.__benchBytes with `size` pseudo-random bytes (outside the timed part).
constexpr const char* kMakeBytes = R"JS(
  const [size] = arguments;
  const bytes = new Uint8Array(size);
  const words = new Uint32Array(bytes.buffer, 0, size >>> 2);
  let x = 2463534242;
  for (let i = 0; i < words.length; i += 1) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; words[i] = x; }
  window.__benchBytes = bytes;
  return size;
)JS";

void bench_store(testing::AppUnderTest& app, pid_t pid) {
  for (std::size_t mib : {8, 128, 512}) {
    const std::size_t size = mib * kMiB;
    app.page().execute(kMakeBytes, json::array({size}));
    reset_peak(pid);
    const long base = status_kib(pid, "VmRSS:");
    json stored = invoke_in_page(app.page(), R"JS(
      const start = performance.now();
      const path = await ipc.invoke('store_audio', { filename: 'aufnahme.m4a', bytes: window.__benchBytes });
      return { path, ms: performance.now() - start };
    )JS");
    const long peak = status_kib(pid, "VmHWM:");
    app.page().execute("window.__benchBytes = null; return 0;");
    if (!stored.contains("ok")) {
      std::printf("store_audio %zu MiB from the page: failed: %s\n", mib, stored.dump().c_str());
      continue;
    }
    const double page_s = stored["ok"]["ms"].get<double>() / 1000;
    fs::remove(stored["ok"]["path"].get<std::string>());
    const double own_s = backend_store_seconds(size);
    std::printf(
        "store_audio %4zu MiB: page %.1f MB/s (%.2f s), back end's own store %.1f MB/s, "
        "ratio %.2f (aim >= 0.5); UI process extra peak %.0f MiB = %.2fx the bytes (aim < 2)\n",
        mib, mb_per_s(size, page_s), page_s, mb_per_s(size, own_s), own_s / page_s,
        static_cast<double>(peak - base) / 1024, static_cast<double>(peak - base) * 1024 / size);
    std::fflush(stdout);
  }
}

void bench_read_back(testing::AppUnderTest& app) {
  json read = invoke_in_page(app.page(), R"JS(
    const id = await ipc.invoke('start_capturon');
    const { size } = await ipc.invoke('stop_capturon', { id });
    const start = performance.now();
    let offset = 0;
    let check = 0;
    while (offset < size) {
      const piece = await ipc.invoke('read_capturon', { id, offset });
      if (!(piece instanceof Uint8Array) || piece.length === 0) throw new Error('no bytes at ' + offset);
      check = (check + piece[piece.length - 1]) & 255;
      offset += piece.length;
    }
    const ms = performance.now() - start;
    // What any way of handing the bytes to the page costs at least: as many fresh 256 KiB
    // arrays, each page of them written once.
    const pieces = [];
    const freshStart = performance.now();
    for (let at = 0; at < size; at += 262144) {
      const array = new Uint8Array(Math.min(262144, size - at));
      for (let page = 0; page < array.length; page += 4096) array[page] = 1;
      pieces.push(array);
    }
    return { id, size, ms, check, freshMs: performance.now() - freshStart };
  )JS");
  if (!read.contains("ok")) {
    std::printf("read_capturon 128 MiB: failed: %s\n", read.dump().c_str());
    return;
  }
  const fs::path file =
      app.data_folder() / "capturon-runtime" / read["ok"]["id"].get<std::string>() / "session.m4a";
  const auto start = Clock::now();
  const std::string command = "cat '" + file.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) std::printf("cat failed\n");
  const double cat_s = std::chrono::duration<double>(Clock::now() - start).count();
  const double page_s = read["ok"]["ms"].get<double>() / 1000;
  const std::size_t size = read["ok"]["size"].get<std::size_t>();
  const double fresh_s = read["ok"]["freshMs"].get<double>() / 1000;
  std::printf(
      "read_capturon %zu MiB in 262,144-byte pieces: page %.1f MB/s (%.2f s), cat %.1f MB/s, "
      "ratio %.2f (aim >= 0.3); the page's own fresh arrays for as many bytes alone: %.1f MB/s "
      "(%.2f s)\n",
      size / kMiB, mb_per_s(size, page_s), page_s, mb_per_s(size, cat_s), cat_s / page_s,
      mb_per_s(size, fresh_s), fresh_s);
  invoke_in_page(app.page(), "return ipc.invoke('release_capturon', { id: arguments[0] });",
                 json::array({read["ok"]["id"]}));
  std::fflush(stdout);
}

// A stored workspace of `recordings` and `reports` beside the built-in templates the page saved.
constexpr const char* kStoreWorkspace = R"JS(
  const [recordingCount, reportCount] = arguments;
  const SENTENCE = 'Die Patientin berichtet über Schlafprobleme und eine Zunahme der Anspannung im Alltag. ';
  const base = 1765000000000;
  const stored = (await ipc.invoke('load_workspace')) ?? {};
  const recordings = Array.from({ length: recordingCount }, (_, index) => ({
    id: base + index * 1000 + 17, title: `Sitzung ${index + 1}`, date: '12.12.26, 15:10',
    processedAt: base + index * 1000, duration: '48:12', status: 'COMPLETED', person: index % 2 ? 'Herr' : 'Frau',
    processingStage: 'summary', processingError: '', processingDetails: '', processingMessage: '',
    transcript: SENTENCE.repeat(24).trim(), sentences: [],
    summary: `## Anlass\n${SENTENCE.repeat(3)}\n\n## Verlauf\n- ${SENTENCE}\n- ${SENTENCE}\n\n**Vereinbarung:** ${SENTENCE}`,
    documentationTemplateId: 101, audioPath: `/nicht/vorhanden/audio/${base + index}-sitzung.m4a.vault`,
  }));
  const reports = Array.from({ length: reportCount }, (_, index) => ({
    id: base + index * 1000 + 29, source: 'files', title: 'Fortführungsantrag', date: '12.12.2026',
    template: 'Fortführungsantrag', status: 'COMPLETED', lifecycle: 'completed', stage: '',
    content: `## Bericht\n${SENTENCE.repeat(30)}`, error: '',
  }));
  await ipc.invoke('save_workspace', { workspace: { ...stored, recordings, reports } });
  return recordings.length;
)JS";

// Notes when the unlock answer arrives and the end of the first animation frame that shows
// every sidebar entry. The transport writes each call with JSON.stringify and reads each answer
// with JSON.parse, whichever way it goes: the first answer read after the unlock call was
// written is the unlock answer (nothing else is asked while the gate waits for it). On the way,
// for the breakdown: every command asked after it, the parses of large texts (the workspace
// answer is parsed by the page the moment it arrives, its text taken as it is by the transport),
// the animation-frame work, and the style and layout pass of the complete frame.
constexpr const char* kProbe = R"JS(
  const [expected] = arguments;
  const probe = { unlockedAt: null, renderedAt: null, calls: [], parses: [], frames: [], layoutMs: 0 };
  window.__benchProbe = probe;
  const watching = () => probe.unlockedAt !== null && probe.renderedAt === null;
  let unlockSent = false;
  const stringify = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    if (value && value.cmd === 'unlock_vault') unlockSent = true;
    if (value && typeof value.cmd === 'string' && watching()) probe.calls.push({ cmd: value.cmd, askedAt: performance.now() });
    return stringify.call(this, value, ...rest);
  };
  const parse = JSON.parse;
  JSON.parse = function (text, ...rest) {
    const start = performance.now();
    const value = parse.call(this, text, ...rest);
    if (unlockSent && probe.unlockedAt === null) probe.unlockedAt = performance.now();
    else if (typeof text === 'string' && text.length > 100000 && watching()) {
      probe.parses.push({ length: text.length, startedAt: start, ms: performance.now() - start });
    }
    return value;
  };
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((time) => {
    const start = performance.now();
    try {
      callback(time);
    } finally {
      if (probe.unlockedAt !== null && probe.renderedAt === null) {
        probe.frames.push({ startedAt: start, ms: performance.now() - start });
        const list = document.querySelector('[data-sidebar-list]');
        // Entries only: the list also holds group labels (by day) between them.
        const entries = list ? list.querySelectorAll('.sidebar-item').length : -1;
        if (entries === expected && document.querySelector('.app-shell')) {
          probe.renderedAt = performance.now();
          // The frame's own style and layout pass, which would follow anyway before the paint.
          void document.body.offsetHeight;
          probe.layoutMs = performance.now() - probe.renderedAt;
        }
      }
    }
  });
  return 0;
)JS";

struct FirstScreen {
  double ms = 0;
  json probe;  // of the fastest round
};

FirstScreen unlock_to_render(testing::AppUnderTest& app, int recordings, int reports) {
  invoke_in_page(app.page(), kStoreWorkspace, json::array({recordings, reports}));
  FirstScreen best{1e9, {}};
  for (int round = 0; round < 3; ++round) {
    app.page().execute("window.location.reload(); return 0;");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app.wait_for_page();
    app.page().wait_for("#vault-password");
    app.page().execute(kProbe, json::array({recordings}));
    app.page().type("#vault-password", kPassword);
    app.page().click("[data-gate-submit]");
    json probe;
    for (int i = 0; i < 600; ++i) {
      probe = app.page().execute("return window.__benchProbe;");
      if (!probe["renderedAt"].is_null()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (probe["renderedAt"].is_null()) return {};
    const double ms = probe["renderedAt"].get<double>() - probe["unlockedAt"].get<double>();
    if (ms < best.ms) best = {ms, probe};
  }
  return best;
}

// The back end's own load_workspace of the document `text`, best of 5 in ms: decryption and the
// answer's text through the router in this process, without the window's transport.
double backend_load_ms(const std::string& text) {
  set_kdf_cost_for_tests(KdfCost{8, 1, 1});
  testing::TestApp app;
  Application application(app);
  auto call = [&](std::string_view name, std::string args) {
    std::promise<bool> done;
    BinaryCall routed{std::move(args),
                      {},
                      [&](CommandAnswer a) { done.set_value(a.ok()); },
                      [&](CommandBytesAnswer a) { done.set_value(a.ok()); }};
    application.router().route(name, std::move(routed));
    return done.get_future().get();
  };
  if (!call("setup_vault", R"({"password":"bench-passwort-12"})")) return 0;
  if (!call("save_workspace", "{\"workspace\":" + text + "}")) return 0;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    if (!call("load_workspace", "{}")) return 0;
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// Where the time of one unlock went, in ms after the unlock answer.
void print_breakdown(const json& probe) {
  const double t0 = probe["unlockedAt"].get<double>();
  auto at = [&](const json& value) { return value.get<double>() - t0; };
  for (const auto& call : probe["calls"]) {
    std::printf("    %-28s asked at %6.1f\n", call["cmd"].get<std::string>().c_str(),
                at(call["askedAt"]));
  }
  for (const auto& parse : probe["parses"]) {
    std::printf("    answer of %ld chars arrived and parsed at %6.1f: %.1f ms\n",
                parse["length"].get<long>(), at(parse["startedAt"]), parse["ms"].get<double>());
  }
  for (const auto& frame : probe["frames"]) {
    std::printf("    animation frame at %6.1f: %.1f ms of script\n", at(frame["startedAt"]),
                frame["ms"].get<double>());
  }
  std::printf("    complete at %.1f; its style and layout pass %.1f ms\n", at(probe["renderedAt"]),
              probe["layoutMs"].get<double>());
}

void bench_first_screen(testing::AppUnderTest& app) {
  app.page().wait_for("#vault-confirm");
  app.page().type("#vault-password", kPassword);
  app.page().type("#vault-confirm", kPassword);
  app.page().click("[data-gate-submit]");
  app.page().wait_for("[data-gate-action=\"recovery-saved\"]");
  app.page().click("[data-gate-action=\"recovery-saved\"]");
  app.page().wait_for(".app-shell");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the first save
  const FirstScreen empty = unlock_to_render(app, 0, 0);
  const FirstScreen large = unlock_to_render(app, 1000, 200);
  const json stored = invoke_in_page(app.page(), "return ipc.invokeText('load_workspace');");
  const double backend_ms =
      stored.contains("ok") ? backend_load_ms(stored["ok"].get<std::string>()) : 0;
  std::printf(
      "unlock answer -> first complete render (best of 3, real window): 1,000 recordings + 200 "
      "reports %.1f ms, empty workspace %.1f ms, ratio %.2f (aim < 100 ms)\n",
      large.ms, empty.ms, empty.ms > 0 ? large.ms / empty.ms : 0);
  // What the user waits for before the paint: the render and the engine's style and layout pass.
  auto painted = [](const FirstScreen& screen) {
    return screen.probe.is_null() ? 0.0 : screen.ms + screen.probe["layoutMs"].get<double>();
  };
  std::printf("  with the frame's style and layout pass: 1,000 recordings + 200 reports %.1f ms, "
              "empty workspace %.1f ms\n",
              painted(large), painted(empty));
  if (!large.probe.is_null()) {
    std::printf("  breakdown of the fastest large round (ms after the unlock answer):\n");
    print_breakdown(large.probe);
    std::printf("    (the back end's own load_workspace of that document, in process: %.1f ms)\n",
                backend_ms);
  }
  if (!empty.probe.is_null()) {
    std::printf("  breakdown of the fastest empty round:\n");
    print_breakdown(empty.probe);
  }
  std::fflush(stdout);
}

}  // namespace

// `first-screen` runs only the last measurement.
int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "first-screen") {
    testing::AppUnderTest app{
        {{"STAND_IN_CAPTURON", "ready"}, {"STAND_IN_RESULT_SIZE", std::to_string(kCaptureBytes)}}};
    app.wait_for_page();
    const fs::path engine = app.data_folder().parent_path().parent_path() / "resources" /
                            "binaries" / "linux" / kArchitecture;
    fs::create_directories(engine);
    fs::create_symlink(STAND_IN_CAPTURON_PATH, engine / "capturon");
    const pid_t pid = program_pid(app.data_folder().parent_path());
    if (pid == 0) std::printf("(the program's process was not found: no memory figures)\n");
    std::printf("bench_window_bytes (one run each, real window)\n");
    bench_read_back(app);
    if (auto setup = invoke_in_page(app.page(),
                                    "return ipc.invoke('setup_vault', { password: arguments[0] });",
                                    json::array({kPassword}));
        !setup.contains("ok")) {
      std::printf("setup failed: %s\n", setup.dump().c_str());
      return 1;
    }
    bench_store(app, pid);
  }
  testing::AppUnderTest app;
  app.wait_for_page();
  bench_first_screen(app);
  return 0;
}
