// The program's window, page assets, content policy and call transport, seen from the page of
// a real run under Xvfb.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/app_under_test.h"
#include "app/x11_windows.h"

namespace tavrino::testing {
namespace {

using nlohmann::json;

// The whole Content-Security-Policy header that every served asset must carry. It is compared as
// one string, so any change in the program's policy fails the asset test, even one only in spacing
// or in the order of directives.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "asset: data: blob:; "
    "font-src 'self' data:; connect-src 'self' ipc: tavrino://localhost; media-src 'self' blob:; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// Reads the file whole and spells it in lowercase hex, two digits per byte. This matches the page
// script's padStart(2, '0') encoding, so served and built bytes compare as plain strings. An
// unreadable file gives an empty string, which the asset test rejects.
std::string hex_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xA3 gives 'a' and then '3'.
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// Calls a command through the injected transport; answers {"ok": value} or {"error": text}.
constexpr const char* kInvoke = R"JS(
  const [cmd, args, done] = arguments;
  window.__TAVRINO_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (error) => done({ error }));
)JS";

// Each test gets its own program, display and folders. SetUp waits for the page and the injected
// transport before any test script runs.
class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override { app.wait_for_page(); }
  // The result is the {"ok"} or {"error"} object that kInvoke hands to its done callback. A
  // refused command therefore comes back as data the test can compare, not as a driver failure.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    return app.page().execute_async(kInvoke, json::array({cmd, args}));
  }
  AppUnderTest app;
};

TEST_F(AppWindow, OpensTitledAtItsSizeAndKeepsItsMinimum) {
  // The window is looked up by title on the private display, so the size and minimum hint are read
  // as the X server holds them.
  auto window = find_top_level_window(app.display().name(), "Tavrino Lokal");
  ASSERT_TRUE(window.has_value()) << "no window named Tavrino Lokal";
  EXPECT_EQ(window->width, 1440);
  EXPECT_EQ(window->height, 920);
  ASSERT_TRUE(window->minimum.has_value());
  EXPECT_EQ(*window->minimum, std::make_pair(720, 620));
  EXPECT_EQ(app.page().title(), "Tavrino Lokal");

  // Asks for 500 by 400, below the minimum. The rectangle that comes back must still be at least
  // 720 by 620, so the minimum is enforced and not only advertised.
  json rect = app.page().set_window_rect(500, 400);
  EXPECT_GE(rect["width"].get<int>(), 720) << rect.dump();
  EXPECT_GE(rect["height"].get<int>(), 620) << rect.dump();
}

TEST_F(AppWindow, ServesEveryAssetAsBuiltWithTypeAndPolicy) {
  // Fetches one path from inside the page and reports its status, content type, policy header and
  // body as two-digit hex. A rejected fetch is reported as {error} instead.
  constexpr const char* fetch_asset = R"JS(
    const [path, done] = arguments;
    fetch(path).then(async (response) => {
      const bytes = new Uint8Array(await response.arrayBuffer());
      done({
        status: response.status,
        type: response.headers.get('content-type'),
        policy: response.headers.get('content-security-policy'),
        hex: Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(''),
      });
    }, (error) => done({ error: String(error) }));
  )JS";
  struct Case {
    const char* path;
    const char* file;
    const char* type;
  };
  // Each URL path is paired with the file in the built page folder it must match byte for byte.
  // "/" must serve index.html.
  const Case cases[] = {
      {"/index.html", "index.html", "text/html"},
      {"/", "index.html", "text/html"},
      {"/assets/index-nF7DRp82.js", "assets/index-nF7DRp82.js", "text/javascript"},
      {"/assets/index-4iZLkYNz.css", "assets/index-4iZLkYNz.css", "text/css"},
      {"/tavrino-mark.png", "tavrino-mark.png", "image/png"},
      {"/datenschutz-tavrino.html", "datenschutz-tavrino.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    json answer = app.page().execute_async(fetch_asset, json::array({c.path}));
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(answer["type"], c.type);
    EXPECT_EQ(answer["policy"], kPolicy);
    // The expected bytes come from the build tree, not from a stored copy, so a rebuilt page does
    // not break the comparison.
    const std::string expected = hex_of_file(built_page_folder() / c.file);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(answer["hex"] == expected) << "served bytes differ from the built " << c.file;
  }
  // Pins the built index.html at 445 bytes, which is 890 hex characters.
  EXPECT_EQ(hex_of_file(built_page_folder() / "index.html").size(), 2u * 445);

  // A path the build does not hold must answer 404, not index.html or a script error.
  json missing = app.page().execute_async(fetch_asset, json::array({"/assets/missing.js"}));
  EXPECT_EQ(missing["status"], 404) << missing.dump();
}

TEST_F(AppWindow, PolicyBlocksInlineScript) {
  // Appends an inline script, which the policy's script-src 'self' without 'unsafe-inline' must
  // block. It waits 300 ms so the violation event can arrive before the result is reported.
  json result = app.page().execute_async(R"JS(
    const [done] = arguments;
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(script);
    setTimeout(() => done({ ran: window.__inlineRan === true, violations }), 300);
  )JS");
  EXPECT_EQ(result["ran"], false);
  // Exactly one violation is expected, on the script-src-elem directive, and the script must not
  // have run.
  EXPECT_EQ(result["violations"], json::array({"script-src-elem"})) << result.dump();
}

TEST_F(AppWindow, CommandsPassOnlyThroughThePermissionCheck) {
  // No vault is set up in this run, so vault_status answers false.
  EXPECT_EQ(invoke("app_status"), json({{"ok", "local"}}));
  EXPECT_EQ(invoke("vault_status"), json({{"ok", false}}));  // answered from a worker thread
  // Arguments reach the router unchanged, including its own refusals.
  EXPECT_EQ(
      invoke("read_capturon", {{"id", "x"}, {"offset", "0"}})["error"].get<std::string>().rfind(
          "invalid args `offset` for command `read_capturon`: ", 0),
      0u);

  // Near-miss names that only the permission check can refuse: plugin commands, a wrong case, a
  // trailing space, a hyphen, an empty name, a quote and a backslash. Each must get the exact ACL
  // message, which shows names are matched exactly and not normalized.
  for (const char* name : {"plugin:window|set_title", "plugin:event|emit", "App_Status",
                           "app_status ", "vault-status", "", "app_status\"", "app_status\\"}) {
    SCOPED_TRACE(name);
    // The title argument plays no part; the refusal text must be the same whatever is passed.
    EXPECT_EQ(invoke(name, {{"title", "x"}}),
              json({{"error", std::string("Command ") + name + " not allowed by ACL"}}));
  }
}

TEST_F(AppWindow, ByteArraysCrossAsUint8Array) {
  // Bytes above 127 (UTF-8 umlauts) must arrive as the same bytes, not as characters.
  const std::string text =
      "Frau M. berichtet über anhaltende Schlafstörungen, Grübeln und Rückzug seit dem Frühjahr. "
      "Ziele der Behandlung sind Stabilisierung, Tagesstruktur und der Abbau von Vermeidung.";
  // Encodes the text as UTF-8 bytes and uploads them as one chunk at offset 0 under the handle
  // from begin_report_upload. Extraction must answer the source line followed by the same text, so
  // a byte above 127 that crossed as a character would garble the umlauts.
  json result = app.page().execute_async(R"JS(
    const [text, done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    const chunk = new TextEncoder().encode(text);
    (async () => {
      const handle = await ipc.invoke('begin_report_upload', { filename: 'notiz.txt', size: chunk.length });
      await ipc.invoke('append_report_upload', { handle, offset: 0, chunk });
      return ipc.invoke('extract_report_documents', { handles: [handle] });
    })().then((ok) => done({ ok }), (error) => done({ error }));
  )JS",
                                         json::array({text}));
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  EXPECT_EQ(result["ok"], "Quelle: notiz.txt\n" + text);
}

TEST_F(AppWindow, CallsTakeTheBridgeModule) {
  // The page's requests stay for its own files: no call leaves the page through them.
  json result = app.page().execute_async(R"JS(
    const [done] = arguments;
    const fetched = window.fetch;
    let others = 0;
    window.fetch = (...args) => { others += 1; return fetched(...args); };
    const ipc = window.__TAVRINO_IPC__;
    (async () => {
      await ipc.invoke('app_status');
      const refused = await ipc.invoke('store_audio', { filename: 'a.wav', bytes: new Uint8Array(3) })
        .then(() => 'stored', (error) => error);
      return { refused, others, bridgeGlobal: typeof window.__tavrinoBridge__ };
    })().then((ok) => done({ ok }), (error) => done({ error: String(error) }))
      .finally(() => { window.fetch = fetched; });
  )JS");
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  // The refusal text must be the back end's own message, which shows the call reached the program.
  EXPECT_EQ(result["ok"]["refused"], "Tresor ist gesperrt.") << "answered by the back end";
  EXPECT_EQ(result["ok"]["others"], 0);
  EXPECT_EQ(result["ok"]["bridgeGlobal"], "undefined") << "taken away before the page's code";
}

// Builds an 8 MiB buffer filled with the pattern (i * 31 + 7) & 255 and sends it in one
// store_audio call. setup_vault runs first because store_audio is refused while no vault is open.
// The answer is the stored file's path.
TEST_F(AppWindow, StoresARecordingInOneCall) {
  // Some minutes of compressed audio: the whole recording crosses in one message.
  json result = app.page().execute_async(R"JS(
    const [done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    const bytes = new Uint8Array(8 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 31 + 7) & 255;
    ipc.invoke('setup_vault', { password: 'korrekt-pferd-12' })
      .then(() => ipc.invoke('store_audio', { filename: 'sitzung.m4a', bytes }))
      .then((ok) => done({ ok }), (error) => done({ error: String(error) }));
  )JS");
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  const std::filesystem::path stored = result["ok"].get<std::string>();
  // Recordings go to the audio folder under the program's data folder.
  EXPECT_EQ(stored.parent_path(), app.data_folder() / "audio");
  EXPECT_GT(std::filesystem::file_size(stored), 8u * 1024 * 1024);  // encrypted: a little larger
}

TEST_F(AppWindow, EventsReachListenersUntilUnlistened) {
  // A download towards a closed loopback port reports its first phase, then fails.
  json result = app.page().execute_async(R"JS(
    const [done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    const seen = [];
    const download = () => ipc.invoke('download_model',
        { modelId: 'parakeet-tdt-0-6b-v3', repo: 'handy-computer/parakeet-tdt-0.6b-v3-gguf' }).catch((e) => e);
    const settle = () => new Promise((resolve) => setTimeout(resolve, 500));
    (async () => {
      const callback = ipc.transformCallback((message) => seen.push(message));
      const listener = await ipc.listen('model-download-progress', null, callback);
      const failure = await download();
      await settle();
      const whileListening = seen.length;
      await ipc.unlisten('model-download-progress', listener);
      await download();
      await settle();
      done({ listener, failure, whileListening, seen });
    })().catch((error) => done({ error: String(error) }));
  )JS");
  ASSERT_FALSE(result.contains("error")) << result.dump();
  ASSERT_GE(result["whileListening"].get<int>(), 1) << result.dump();
  // Equal counts mean nothing reached the callback after unlisten.
  EXPECT_EQ(result["seen"].size(), result["whileListening"].get<std::size_t>())
      << "an event after unlisten";
  const json& first = result["seen"][0];
  EXPECT_EQ(first["event"], "model-download-progress");
  // The event carries the listener id that listen returned.
  EXPECT_EQ(first["id"], result["listener"]);
  EXPECT_EQ(first["payload"]["model_id"], "parakeet-tdt-0-6b-v3") << first.dump();
  EXPECT_EQ(first["payload"]["phase"], "resolving") << first.dump();
  // The failed download rejects with a string, which the script catches and returns.
  EXPECT_TRUE(result["failure"].is_string()) << result.dump();
}

TEST_F(AppWindow, RefusesNavigationAwayAndNewWindows) {
  // A closed loopback port: were the refusal missing, the view would show its error page there.
  const std::string elsewhere =
      "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/elsewhere";
  // A null from window.open means no new window was created.
  json opened =
      app.page().execute("return window.open(arguments[0]) === null;", json::array({elsewhere}));
  EXPECT_EQ(opened, true);
  app.page().execute("window.location.href = arguments[0];", json::array({elsewhere}));
  // Gives the assignment 500 ms to take effect. After that the URL must still start with the
  // program's own origin, and the transport must still exist, so the page was not replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(app.page().url().rfind("tavrino://localhost/", 0), 0u) << app.page().url();
  EXPECT_EQ(app.page().execute("return typeof window.__TAVRINO_IPC__;"), "object");
}

TEST_F(AppWindow, GrantsNoPermissionBeyondTheMicrophone) {
  // Denied by the shell: with a grant the answer would be a position or "unavailable" (2).
  json result = app.page().execute_async(R"JS(
    const [done] = arguments;
    navigator.geolocation.getCurrentPosition(() => done('granted'), (error) => done(error.code));
  )JS");
  EXPECT_EQ(result, 1);  // PERMISSION_DENIED
}

// The sound server's environment lets the program find its null-source microphone. getUserMedia
// must resolve with one audio track, and the tracks are stopped before reporting so the device is
// released.
TEST(AppMicrophone, GrantedToTheProgramsOwnPage) {
  SoundServer sound;
  AppUnderTest app(sound.environment());
  app.wait_for_page();
  json result = app.page().execute_async(R"JS(
    const [done] = arguments;
    navigator.mediaDevices.getUserMedia({ audio: true }).then((stream) => {
      const kinds = stream.getTracks().map((track) => track.kind);
      stream.getTracks().forEach((track) => track.stop());
      done(kinds);
    }, (error) => done(error.name));
  )JS");
  EXPECT_EQ(result, json::array({"audio"}));
}

TEST(AppDevelopment, LoadsThePageFromTheDevelopmentServer) {
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!doctype html><title>Entwicklung</title><p>dev</p>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  {
    AppUnderTest app({{"TAVRINO_DEV_SERVER_URL", address}});
    app.wait_for_page();
    EXPECT_EQ(app.page().url(), address);
    EXPECT_EQ(app.page().title(), "Entwicklung");
    EXPECT_EQ(app.page().execute_async(kInvoke, json::array({"app_status", json::object()})),
              json({{"ok", "local"}}));
  }
  // stop ends listen_after_bind, so the serving thread can then be joined.
  server.stop();
  serving.join();
}

TEST_F(AppWindow, KeepsLocalStorageAcrossStarts) {
  // Sets a value, restarts with the same folders, and expects the value back. The web view's
  // folder must exist under the data folder.
  app.page().execute("localStorage.setItem('tavrino-theme', 'dark');");
  app.restart();
  app.wait_for_page();
  EXPECT_EQ(app.page().execute("return localStorage.getItem('tavrino-theme');"), "dark");
  EXPECT_TRUE(std::filesystem::is_directory(app.data_folder() / "webview"));
}

}  // namespace
}  // namespace tavrino::testing
