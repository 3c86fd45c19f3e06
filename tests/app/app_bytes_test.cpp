// Bytes between the page and the back end of the real program: handed over as bytes in both
// directions, with the argument checks of the JSON form.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/app_under_test.h"
#include "vault/encrypted_blob.h"
#include "vault/key_derivation.h"
#include "vault/vault_file.h"

namespace tavrino::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Password both for setup_vault in the page and for unwrap_key in decrypt_recording; the two must
// match, or the stored recording cannot be read back.
constexpr const char* kPassword = "korrekt-pferd-12";
#if defined(__aarch64__)
// Name of the architecture folder under resources/binaries/linux that SetUp fills; every build
// that is not aarch64 is taken as x86_64.
constexpr const char* kArchitecture = "aarch64";
#else
constexpr const char* kArchitecture = "x86_64";
#endif

// Reads the whole file in binary mode, so no newline translation happens; a file that cannot be
// opened gives an empty vector, because the stream iterator starts at its end.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte value, `rounds` times over.
std::vector<std::uint8_t> every_byte_value(std::size_t rounds) {
  // The cast to uint8_t wraps modulo 256, so with rounds 4 the 1024 bytes run 0..255 four times,
  // the same values the page scripts make with `i & 255`.
  std::vector<std::uint8_t> bytes(256 * rounds);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The stored recording decrypted with the vault's key, as the back end would read it.
std::vector<std::uint8_t> decrypt_recording(const fs::path& data_folder, const fs::path& stored) {
  // Reads the key material the way the back end does: salt, nonce and wrapped key from vault.json,
  // the key unwrapped with kPassword, then the stored file decrypted; each failing step adds a
  // non-fatal failure and returns an empty vector, which never equals the 1024 expected bytes.
  auto vault_text = read_bytes(data_folder / "vault.json");
  auto vault = parse_vault_file(std::string(vault_text.begin(), vault_text.end()));
  EXPECT_TRUE(vault) << vault.error();
  if (!vault) return {};
  auto key = unwrap_key(kPassword, vault->salt, vault->nonce, vault->wrapped_key);
  EXPECT_TRUE(key) << key.error();
  if (!key) return {};
  auto plain = decrypt(key->span(), read_bytes(stored));
  EXPECT_TRUE(plain) << plain.error();
  return plain ? plain.value() : std::vector<std::uint8_t>();
}

class AppBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    app.wait_for_page();
    // The stand-in capture program leaves a result that the test then fills itself.
    const fs::path engine = app.data_folder().parent_path().parent_path() / "resources" /
                            "binaries" / "linux" / kArchitecture;
    fs::create_directories(engine);
    // std::filesystem::create_symlink throws when the link cannot be made, so a leftover link from
    // an earlier run fails SetUp rather than being reused.
    fs::create_symlink(STAND_IN_CAPTURON_PATH, engine / "capturon");
  }

  struct Capture {
    // Left empty by the `return {}` on a failed start or stop, which the tests check before
    // reading.
    std::string id;  // empty when the capture failed
    json size;       // as the stop answered it
  };

  // A capture started and stopped from the page, whose file then holds `bytes`.
  Capture finished_capture_holding(const std::vector<std::uint8_t>& bytes) {
    // Starts and stops one capture from the page; a rejected promise lands under "error", so only
    // an object with "ok" counts as success.
    json started = app.page().execute_async(R"JS(
      const [done] = arguments;
      const ipc = window.__TAVRINO_IPC__;
      (async () => {
        const id = await ipc.invoke('start_capturon');
        const { size } = await ipc.invoke('stop_capturon', { id });
        return { id, size };
      })().then((ok) => done({ ok }), (error) => done({ error }));
    )JS");
    if (!started.contains("ok")) {
      ADD_FAILURE() << started.dump();
      return {};
    }
    // The test overwrites session.m4a under capturon-runtime/<id> after the stop, truncating it so
    // the file holds exactly `bytes`; the stream is closed and flushed when `out` goes out of
    // scope at the return, before the caller reads.
    const std::string id = started["ok"]["id"];
    std::ofstream out(app.data_folder() / "capturon-runtime" / id / "session.m4a",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The size is the one the stop answered, taken before the file was overwritten, so it reflects
    // STAND_IN_RESULT_SIZE and not the length of `bytes`.
    return {id, started["ok"]["size"]};
  }

  // STAND_IN_RESULT_SIZE 1024 matches the 256 × 4 bytes of every_byte_value(4) that the tests
  // write and compare.
  AppUnderTest app{{{"STAND_IN_CAPTURON", "ready"}, {"STAND_IN_RESULT_SIZE", "1024"}}};
};

TEST_F(AppBytes, EveryByteValueReachesTheBackEndAsItself) {
  // A piece of a larger buffer must arrive alone, not with the rest of its buffer.
  struct Case {
    const char* what;
    const char* make;  // script that turns `all` (a Uint8Array) into the argument
  };
  // The third case puts the 1024 bytes at offset 256 of a 1536-byte buffer padded with zeros; if
  // the whole underlying buffer were sent, the decrypted recording would be 1536 bytes starting
  // with 256 zeros and would fail the comparison.
  const std::vector<Case> cases = {
      {"Uint8Array", "all"},
      {"ArrayBuffer", "all.buffer"},
      {"piece of a larger buffer",
       "(() => { const big = new Uint8Array(all.length + 512); "
       "big.set(all, 256); return big.subarray(256, 256 + all.length); })()"},
  };
  // The vault is set up first so that store_audio has an unlocked key to encrypt with; the answer
  // is the recovery key, checked only for its length.
  json setup = app.page().execute_async(R"JS(
    const [password, done] = arguments;
    window.__TAVRINO_IPC__.invoke('setup_vault', { password }).then((ok) => done({ ok }), (error) => done({ error }));
  )JS",
                                        json::array({kPassword}));
  ASSERT_TRUE(setup.contains("ok")) << setup.dump();
  EXPECT_EQ(setup["ok"].get<std::string>().size(), 64u) << "the recovery key as the page sees it";

  const auto expected = every_byte_value(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json stored = app.page().execute_async(std::string(R"JS(
      const [done] = arguments;
      const all = Uint8Array.from({ length: 1024 }, (_, i) => i & 255);
      const bytes = )JS") + c.make + R"JS(;
      window.__TAVRINO_IPC__.invoke('store_audio', { filename: 'werte.wav', bytes })
        .then((ok) => done({ ok }), (error) => done({ error }));
    )JS");
    ASSERT_TRUE(stored.contains("ok")) << stored.dump();
    // The answer is the path of the stored file, whose decrypted content must be the same 1024
    // bytes for every one of the three argument forms.
    EXPECT_EQ(decrypt_recording(app.data_folder(), stored["ok"].get<std::string>()), expected);
  }
}

TEST_F(AppBytes, EveryByteValueReachesThePageAsItself) {
  const auto expected = every_byte_value(4);
  const auto [id, size] = finished_capture_holding(expected);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(size, 1024);
  // Three reads: offset 0 gives all 1024 bytes, offset 1000 gives the last 24, and offset 1024
  // (the end) gives an empty piece; every piece must come back as a Uint8Array, not a plain array.
  json read = app.page().execute_async(R"JS(
    const [id, done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    (async () => {
      const pieces = [await ipc.invoke('read_capturon', { id, offset: 0 }),
                      await ipc.invoke('read_capturon', { id, offset: 1000 }),
                      await ipc.invoke('read_capturon', { id, offset: 1024 })];
      return pieces.map((piece) => ({ isBytes: piece instanceof Uint8Array, values: Array.from(piece) }));
    })().then((ok) => done({ ok }), (error) => done({ error }));
  )JS",
                                       json::array({id}));
  ASSERT_TRUE(read.contains("ok")) << read.dump();
  const json& pieces = read["ok"];
  for (const auto& piece : pieces) EXPECT_EQ(piece["isBytes"], true);
  EXPECT_EQ(pieces[0]["values"].get<std::vector<std::uint8_t>>(), expected);
  EXPECT_EQ(pieces[1]["values"].get<std::vector<std::uint8_t>>(),
            std::vector<std::uint8_t>(expected.begin() + 1000, expected.end()));
  // Reading at the very end is an empty answer, not an error.
  EXPECT_EQ(pieces[2]["values"], json::array());
}

TEST_F(AppBytes, CallsInFlightTogetherEachGetTheirOwnAnswer) {
  // Answers leave the program from different threads and in another order than asked.
  const std::string id = finished_capture_holding(every_byte_value(4)).id;
  ASSERT_FALSE(id.empty());
  // Offsets 0, 11, ..., 1023 make 94 rounds of three calls, all in flight at once: each read must
  // have 1024 − offset bytes starting with offset & 255 (offset 11 gives 1013 bytes starting with
  // 11); each store must fail with the locked-vault text, because this test never sets a vault up;
  // and each read of the other id must fail. An answer delivered to the wrong call shows up as a
  // fault string.
  json result = app.page().execute_async(R"JS(
    const [id, done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    const calls = [];
    for (let offset = 0; offset <= 1024; offset += 11) {
      calls.push(ipc.invoke('read_capturon', { id, offset }).then((piece) =>
        piece.length === 1024 - offset && (piece.length === 0 || piece[0] === (offset & 255)) ? null : `piece at ${offset}`));
      calls.push(ipc.invoke('store_audio', { filename: 'x.wav', bytes: new Uint8Array(offset + 1) }).then(
        () => 'stored while locked', (error) => (error === 'Tresor ist gesperrt.' ? null : `store: ${error}`)));
      calls.push(ipc.invoke('read_capturon', { id: 'anders', offset }).then(
        () => 'read of another recording', () => null));
    }
    Promise.all(calls).then((faults) => done(faults.filter((fault) => fault !== null)), (error) => done([String(error)]));
  )JS",
                                         json::array({id}));
  // An empty list means every one of the 282 calls got an answer fitting its own arguments.
  EXPECT_EQ(result, json::array());
}

TEST_F(AppBytes, ALargeCallAndTheCallsBehindItEachArriveWhole) {
  // A call of megabytes (a saved workspace) leaves the web process from a thread of its own;
  // the calls sent right behind it, with and without bytes, must neither overtake it nor cut
  // into it, and its text must arrive as the page wrote it.
  json result = app.page().execute_async(R"JS(
    const [password, done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    (async () => {
      await ipc.invoke('setup_vault', { password });
      const recordings = Array.from({ length: 2000 }, (_, i) => ({
        text: `„Sitzung ${i}“ mit "Zitat", \\ Rückstrich, \u2028 und ${'ä'.repeat(800)}`,
        title: `Titel ${i}`,
      }));
      const text = JSON.stringify({ recordings, userName: 'Praxis' });
      const calls = [
        ipc.invokeArgsText('save_workspace', `{"workspace":${text}}`),
        ipc.invoke('store_audio', { filename: 'hinten.wav', bytes: new Uint8Array(300).fill(7) }),
        ipc.invoke('vault_status'),
      ];
      const [saved, stored, status] = await Promise.all(calls);
      const loaded = await ipc.invokeText('load_workspace');
      return { size: text.length, saved, storedPath: typeof stored === 'string', status, same: loaded === text };
    })().then((ok) => done({ ok }), (error) => done({ error: String(error) }));
  )JS",
                                         json::array({kPassword}));
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  // The 2000 × 800 repeated letters alone are 1,600,000 UTF-16 code units, above 2^20 = 1,048,576,
  // so the call is large enough for the separate send path.
  EXPECT_GT(result["ok"]["size"].get<std::size_t>(), std::size_t{1} << 20)
      << "not over the size sent by the thread";
  // The save answers null, the store right behind it answers a path string, and vault_status
  // answers true; a call cut into or overtaken by another would show up in one of these.
  EXPECT_EQ(result["ok"]["saved"], nullptr);
  EXPECT_EQ(result["ok"]["storedPath"], true);
  EXPECT_EQ(result["ok"]["status"], true);
  EXPECT_EQ(result["ok"]["same"], true) << "the saved text came back changed";
}

TEST_F(AppBytes, ACallInPartsSendsKeptTextsAsThePageWroteThem) {
  // The workspace's entries are kept in the web process and sent by number; the call must
  // arrive as the join of its parts, a number nobody kept must not turn into a call, and a
  // text let go must not be sent again.
  json result = app.page().execute_async(R"JS(
    const [password, done] = arguments;
    const ipc = window.__TAVRINO_IPC__;
    (async () => {
      await ipc.invoke('setup_vault', { password });
      const entries = Array.from({ length: 300 }, (_, i) =>
        JSON.stringify({ text: `„Sitzung ${i}“ \\ "Zitat" \u2028 😀 ${'ä'.repeat(4000)}`, title: `Titel ${i}` }));
      const kept = entries.map((entry) => ipc.keepText(entry));
      const parts = ['{"workspace":{"recordings":['];
      kept.forEach((number, i) => parts.push(...(i ? [',', number] : [number])));
      parts.push('],"userName":"Praxis"}}');
      const whole = `{"recordings":[${entries.join(',')}],"userName":"Praxis"}`;
      const saved = await ipc.invokeArgsParts('save_workspace', parts);
      const same = (await ipc.invokeText('load_workspace')) === whole;
      const unknown = await ipc.invokeArgsParts('save_workspace', ['{"workspace":', 999999, '}']).then(
        () => 'sent', (error) => String(error));
      ipc.releaseText(kept[0]);
      const released = await ipc.invokeArgsParts('save_workspace', ['{"workspace":', kept[0], '}']).then(
        () => 'sent', (error) => String(error));
      const still = (await ipc.invokeText('load_workspace')) === whole;

      // A loaded document's entries taken from the kept answer by their positions, sent in
      // another order: the bytes of each are its own.
      const loaded = await ipc.invokeKeptText('load_workspace');
      const ranges = [];
      let from = 0;
      for (const entry of entries) {
        const at = loaded.text.indexOf(entry, from);
        ranges.push(at, at + entry.length);
        from = at + entry.length;
      }
      const taken = ipc.keepParts(loaded.kept, ranges);
      const emoji = loaded.text.indexOf('😀');
      const refused = ipc.keepParts(loaded.kept, [20, 10, emoji, emoji + 1, emoji + 2, loaded.text.length + 100]);
      ipc.releaseText(loaded.kept.number);
      const reversed = ['{"workspace":{"recordings":['];
      [...taken].reverse().forEach((number, i) => reversed.push(...(i ? [',', number] : [number])));
      reversed.push('],"userName":"Praxis"}}');
      const resaved = await ipc.invokeArgsParts('save_workspace', reversed);
      const expected = `{"recordings":[${[...entries].reverse().join(',')}],"userName":"Praxis"}`;
      const reordered = (await ipc.invokeText('load_workspace')) === expected;
      return { numbers: kept.every((n) => typeof n === 'number'), saved, same, unknown, released, still,
               loadedKept: loaded.kept !== null && loaded.text === whole, taken: taken.every((n) => typeof n === 'number'),
               refused, resaved, reordered };
    })().then((ok) => done({ ok }), (error) => done({ error: String(error) }));
  )JS",
                                         json::array({kPassword}));
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  EXPECT_EQ(result["ok"]["numbers"], true);
  EXPECT_EQ(result["ok"]["saved"], nullptr);
  EXPECT_EQ(result["ok"]["same"], true) << "the saved text came back changed";
  // A number that was never kept and one already released both give the bridge's invalid-message
  // text instead of turning into a call.
  EXPECT_EQ(result["ok"]["unknown"], "Ungültige Nachricht der Seite.");
  EXPECT_EQ(result["ok"]["released"], "Ungültige Nachricht der Seite.");
  EXPECT_EQ(result["ok"]["still"], true) << "a refused call changed the stored document";
  EXPECT_EQ(result["ok"]["loadedKept"], true) << "a long answer is kept";
  EXPECT_EQ(result["ok"]["taken"], true);
  // The six numbers are three ranges: (20, 10) runs backwards, (emoji, emoji + 1) ends between the
  // two UTF-16 halves of the emoji, and (emoji + 2, length + 100) runs past the end; each is
  // refused with null.
  EXPECT_EQ(result["ok"]["refused"], json::parse("[null, null, null]"))
      << "out of order, inside a character, past the end";
  EXPECT_EQ(result["ok"]["resaved"], nullptr);
  // Sending the taken parts in reverse order must give the entries reversed, which shows that each
  // number carries its own range's bytes and not a neighbour's.
  EXPECT_EQ(result["ok"]["reordered"], true) << "a part carried other bytes than its entry's";
}

TEST_F(AppBytes, ByteArgumentsKeepTheChecksOfTheJsonForm) {
  // The same texts as the headless host answers for the JSON form (see the page tests).
  struct Case {
    const char* what;
    const char* call;  // script answering the invoke promise; `ipc` and `handle` are set
    std::string error;
  };
  const std::string store = "invalid args `bytes` for command `store_audio`: ";
  const std::string chunk = "invalid args `chunk` for command `append_report_upload`: ";
  // Only a Uint8Array or an array of numbers counts as bytes: an Int16Array is reported like a
  // plain object (a map), and a number over 255 fails as a u8, in the same texts as the JSON form.
  const std::vector<Case> cases = {
      {"text", "ipc.invoke('store_audio', { filename: 'a.wav', bytes: 'abc' })",
       store + "invalid type: string \"abc\", expected a sequence"},
      {"object", "ipc.invoke('store_audio', { filename: 'a.wav', bytes: { length: 2 } })",
       store + "invalid type: map, expected a sequence"},
      {"other typed array",
       "ipc.invoke('store_audio', { filename: 'a.wav', bytes: new Int16Array(2) })",
       store + "invalid type: map, expected a sequence"},
      {"number over 255", "ipc.invoke('store_audio', { filename: 'a.wav', bytes: [1, 256] })",
       store + "invalid value: integer `256`, expected u8"},
      {"bytes for a name",
       "ipc.invoke('store_audio', { filename: new Uint8Array([97]), bytes: [1] })",
       "invalid args `filename` for command `store_audio`: invalid type: sequence, expected a "
       "string"},
      {"empty chunk",
       "ipc.invoke('append_report_upload', { handle, offset: 0, chunk: new Uint8Array(0) })",
       chunk + "Upload-Block ist leer."},
      {"chunk over 64 KiB",
       "ipc.invoke('append_report_upload', { handle, offset: 0, chunk: new Uint8Array(65537) })",
       chunk + "Upload-Block ist zu groß."},
  };
  // Either answer of begin_report_upload is passed on as `handle`; size 70000 leaves room for a
  // 65537-byte chunk, so the over-64-KiB case fails on the chunk size, not on the upload's size.
  const json handle = app.page().execute_async(R"JS(
    const [done] = arguments;
    window.__TAVRINO_IPC__.invoke('begin_report_upload', { filename: 'notiz.txt', size: 70000 }).then(done, done);
  )JS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json answer = app.page().execute_async(std::string(R"JS(
      const [handle, done] = arguments;
      const ipc = window.__TAVRINO_IPC__;
      )JS") + c.call + R"JS(.then((ok) => done({ ok }), (error) => done({ error }));
    )JS",
                                           json::array({handle}));
    // The answer must be exactly an error object with the expected text, so an extra field or a
    // success fails the case.
    EXPECT_EQ(answer, json({{"error", c.error}}));
  }
}

}  // namespace
}  // namespace tavrino::testing
