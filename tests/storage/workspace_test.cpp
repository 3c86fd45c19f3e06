// The workspace document: load and save through the router, the stored blob, and damaged files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/failing_folder_flush.h"
#include "vault/encrypted_blob.h"
#include "vault/router_client.h"
#include "vault/vault_state.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Only the permission bits are kept: the 07777 mask drops the file-type bits, so a regular file
// with mode 0100600 gives 0600.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The trunc flag replaces the old content, so a shorter write leaves none of the previous bytes
// behind.
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class Workspace : public ::testing::Test {
 protected:
  // Each test starts with a vault set up through the router, which the later save and load calls
  // need. The cheap key derivation keeps this setup fast, and the ASSERT ends the test at once if
  // the setup fails.
  void SetUp() override {
    use_cheap_key_derivation();
    auto recovery = client.call("setup_vault", {{"password", "korrektes-pferd-batterie"}});
    ASSERT_TRUE(recovery) << recovery.error();
  }
  fs::path file() { return client.app().data() / "workspace.vault"; }
  // Decrypts the workspace file with the vault's data key. The test then sees the exact text that
  // was stored. On failure an expectation is recorded and the empty string is returned.
  std::string stored_plaintext() {
    auto key = data_key(client.vault());
    auto plain = decrypt(key->span(), read_bytes(file()));
    EXPECT_TRUE(plain) << plain.error();
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
  }
  RouterClient client;
};

// With no file, the load answers null and still creates no file.
TEST_F(Workspace, NothingStoredLoadsAsNull) {
  EXPECT_EQ(*client.call("load_workspace"), json(nullptr));
  EXPECT_FALSE(fs::exists(file()));
}

// Each case pairs the text as it is sent with the exact bytes expected on disk: compact, with
// object keys in sorted order. The large integer case checks that its digits reach the stored text
// unchanged.
TEST_F(Workspace, ValuesRoundTripAsCompactSortedJson) {
  struct Case {
    std::string sent;  // JSON text as the page sends it
    std::string stored;
  };
  const Case cases[] = {
      {R"({"b": 1, "a": {"d": [1, 2.5, "x"], "c": null}})",
       R"({"a":{"c":null,"d":[1,2.5,"x"]},"b":1})"},
      {R"({"name": "Müller", "n": 9007199254740993})", R"({"n":9007199254740993,"name":"Müller"})"},
      {"null", "null"},
      {"42", "42"},
      {R"("nur ein Text")", R"("nur ein Text")"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) {
    // The raw text is sent, not a json value, so the key order reaches the router as written.
    auto saved = client.call_text("save_workspace", R"({"workspace": )" + c.sent + "}");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, json(nullptr));
    EXPECT_EQ(stored_plaintext(), c.stored);
    auto loaded = client.call("load_workspace");
    ASSERT_TRUE(loaded) << loaded.error();
    // json equality ignores key order, so the load must give back the sent value, not its sent
    // text.
    EXPECT_EQ(*loaded, json::parse(c.sent)) << c.sent;
  }
  // After a series of saves, no temporary part file is left beside the workspace.
  EXPECT_FALSE(fs::exists(client.app().data() / "workspace.vault.part"));
}

// Once the vault is locked, both commands refuse with the same message. The file's bytes stay the
// same and no part file appears. The refusal still comes after the file is removed, so the lock is
// checked before the file is looked at.
TEST_F(Workspace, LockedVaultAnswersBeforeAnyFileIsTouched) {
  ASSERT_TRUE(client.call("save_workspace", {{"workspace", {{"v", 1}}}}));
  const auto before = read_bytes(file());
  ASSERT_TRUE(client.call("lock_vault"));
  EXPECT_EQ(client.error_of("save_workspace", {{"workspace", {{"v", 2}}}}), "Tresor ist gesperrt.");
  EXPECT_EQ(client.error_of("load_workspace"), "Tresor ist gesperrt.");
  EXPECT_EQ(read_bytes(file()), before);
  EXPECT_FALSE(fs::exists(client.app().data() / "workspace.vault.part"));
  fs::remove(file());
  EXPECT_EQ(client.error_of("load_workspace"), "Tresor ist gesperrt.")
      << "even with no file at all";
}

TEST_F(Workspace, DamagedFiles) {
  auto key = data_key(client.vault());
  auto not_json = *encrypt(key->span(), std::vector<std::uint8_t>{'{', 'x'});
  auto good = *encrypt(key->span(), std::vector<std::uint8_t>{'1'});
  auto flipped = good;
  // The blob ends with its tag, so flipping a bit of the last byte damages the tag.
  flipped.back() ^= 0x01;
  std::vector<std::uint8_t> other_key(32, 9);
  auto foreign = *encrypt(other_key, std::vector<std::uint8_t>{'1'});

  struct Case {
    const char* name;
    std::vector<std::uint8_t> content;
    std::string answer;  // a prefix of the error
  };
  // The 39-byte case is one byte short of the 40-byte blob of an empty plaintext. It is refused as
  // an invalid file before any decryption. The empty file gets the same answer.
  const Case cases[] = {
      {"39 bytes", std::vector<std::uint8_t>(39, 0), "Verschlüsselte Datei ist ungültig."},
      {"empty", {}, "Verschlüsselte Datei ist ungültig."},
      {"flipped tag bit", flipped, "Entschlüsselung fehlgeschlagen."},
      {"left from another vault", foreign, "Entschlüsselung fehlgeschlagen."},
      {"plaintext not JSON", not_json, "Verschlüsselter Arbeitsbereich ist beschädigt: "},
  };
  for (const auto& c : cases) {
    write_bytes(file(), c.content);
    const std::string error = client.error_of("load_workspace");
    // Only the prefix is compared, because the reader's own message may follow it.
    EXPECT_EQ(error.substr(0, c.answer.size()), c.answer) << c.name;
    // Answers that end in a space must be followed by more text.
    if (c.answer.back() == ' ') {
      EXPECT_GT(error.size(), c.answer.size()) << "the reader's message follows";
    }
  }
  fs::remove(file());
  // A folder stands where the file should be. The load fails with the system's message, and the
  // save gets as far as finalising before it fails.
  fs::create_directory(file());
  EXPECT_EQ(client.error_of("load_workspace"),
            "Arbeitsbereich konnte nicht gelesen werden: Is a directory");
  EXPECT_EQ(client.error_of("save_workspace", {{"workspace", 1}})
                .rfind("Arbeitsbereich konnte nicht finalisiert werden: ", 0),
            0u);
}

// The stale part file of 5000 bytes is longer than the next saved document. The save must replace
// its content rather than write over its start, and must remove it afterwards.
TEST_F(Workspace, StalePartFileFromAnInterruptedSaveIsHarmless) {
  ASSERT_TRUE(client.call("save_workspace", {{"workspace", {{"v", 1}}}}));
  write_bytes(client.app().data() / "workspace.vault.part", std::vector<std::uint8_t>(5000, 0xEE));
  EXPECT_EQ(*client.call("load_workspace"), json({{"v", 1}}));
  ASSERT_TRUE(client.call("save_workspace", {{"workspace", {{"v", 2}}}}));
  EXPECT_EQ(*client.call("load_workspace"), json({{"v", 2}}));
  EXPECT_FALSE(fs::exists(client.app().data() / "workspace.vault.part"));
}

// Whatever mode a leftover part file had, the saved workspace ends up with mode 0600.
TEST_F(Workspace, TheSavedFileIsPrivateWhateverModeAStalePartFileHad) {
  // The rename hands the part file's mode on to the workspace.
  for (const mode_t stale : {mode_t{0644}, mode_t{0666}, mode_t{0604}, mode_t{0700}}) {
    // Labels any failure with the mode under test.
    SCOPED_TRACE(stale);
    const fs::path part = client.app().data() / "workspace.vault.part";
    write_bytes(part, std::vector<std::uint8_t>(100, 0xEE));
    ASSERT_EQ(::chmod(part.c_str(), stale), 0);
    // The mode is also the saved value, so each round stores a different document.
    ASSERT_TRUE(client.call("save_workspace", {{"workspace", {{"v", stale}}}}));
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(*client.call("load_workspace"), json({{"v", stale}}));
  }
}

// The part file is a link to another file. The save must not write through the link: the target
// keeps its 100 bytes and its mode 0644.
TEST_F(Workspace, APartFileThatIsALinkLeavesItsTargetAlone) {
  const fs::path target = client.app().data() / "elsewhere";
  write_bytes(target, std::vector<std::uint8_t>(100, 0xEE));
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  fs::create_symlink(target, client.app().data() / "workspace.vault.part");
  ASSERT_TRUE(client.call("save_workspace", {{"workspace", {{"v", 1}}}}));
  EXPECT_EQ(*client.call("load_workspace"), json({{"v", 1}}));
  EXPECT_EQ(read_bytes(target), std::vector<std::uint8_t>(100, 0xEE));
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(mode_of(file()), 0600u);
}

// While the flag is set, fsync on a directory fails with EIO. The save reports that error, yet the
// following load gives the new document.
TEST_F(Workspace, AFolderThatCannotBeFlushedFailsTheSaveAndLeavesAWholeFile) {
  ASSERT_TRUE(client.call("save_workspace", {{"workspace", {{"v", 1}}}}));
  g_fail_folder_flush = true;
  const std::string error = client.error_of("save_workspace", {{"workspace", {{"v", 2}}}});
  // The flag is cleared before the next call, so the load afterwards flushes as usual.
  g_fail_folder_flush = false;
  EXPECT_EQ(error,
            "Arbeitsbereich konnte nicht gespeichert werden: " + std::string(std::strerror(EIO)));
  // Renamed before the flush failed: whole, whichever document it holds.
  auto loaded = client.call("load_workspace");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, json({{"v", 2}}));
}

// A failing data-folder lookup reaches both commands with the same message.
TEST_F(Workspace, DataFolderLookupFailure) {
  client.app().fail_data_folder("kein Benutzerordner");
  const std::string expected =
      "Lokaler Arbeitsbereich konnte nicht bestimmt werden: kein Benutzerordner";
  EXPECT_EQ(client.error_of("load_workspace"), expected);
  EXPECT_EQ(client.error_of("save_workspace", {{"workspace", 1}}), expected);
}

// Overlapping saves of documents of different sizes: each must land whole, never a mix of two
// writers in the shared temporary file.
TEST_F(Workspace, OverlappingSavesNeverMixTheirContent) {
  // The documents differ in size and letter. Writer 0 pads with 20000 'a' characters and writer 3
  // with 80000 'd' characters, so any mix of two writers' bytes cannot equal one writer's
  // document.
  auto document = [](int writer) {
    return json{{"writer", writer}, {"pad", std::string(20'000 * (writer + 1), 'a' + writer)}};
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int writer = 0; writer < 4; ++writer) {
    threads.emplace_back([&, writer] {
      // All four threads share one client.
      RouterClient* c = &client;
      for (int round = 0; round < 15; ++round) {
        if (!c->call("save_workspace", {{"workspace", document(writer)}})) ++failures;
        auto loaded = c->call("load_workspace");
        // The loaded document must equal the document of the writer it names. A mixed or
        // unreadable result counts as a failure.
        if (!loaded || !loaded->is_object() || *loaded != document((*loaded)["writer"].get<int>()))
          ++failures;
      }
    });
  }
  // The threads are joined before the counter is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tavrino::testing
