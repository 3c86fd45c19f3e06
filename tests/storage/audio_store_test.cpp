// The encrypted audio store: file names from the page, store_audio through the router, the
// decrypted copies of materialize_audio and their refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "engine/audio/app_folders.h"
#include "engine/audio/decrypted_audio.h"
#include "vault/encrypted_blob.h"
#include "vault/router_client.h"
#include "vault/vault_state.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNotStored = "Die Audiodatei gehört nicht zum verschlüsselten App-Speicher.";

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SafeFilename, KeepsOnlyAPlainLastComponent) {
  struct Case {
    std::string name;
    std::string answer;  // "" = refused
  };
  const Case cases[] = {
      {"Aufnahme.m4a", "Aufnahme.m4a"},
      {"ordner/Aufnahme.m4a", "Aufnahme.m4a"},
      {"./Aufnahme.m4a", "Aufnahme.m4a"},
      {"a//b/./c.wav", "c.wav"},
      {"a/", "a"},
      {"C:\\Users\\x.wav", "C:\\Users\\x.wav"},
      {"...", "..."},
      {"../a.m4a", ""},
      {"a/../b", ""},
      {"a/..", ""},
      {"/tmp/a", ""},
      {std::string("a\0b.wav", 7), ""},  // the system call would write "a"
      {".", ""},
      {"./", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto answer = safe_filename(c.name);
    if (c.answer.empty()) {
      EXPECT_EQ(answer.ok() ? "<accepted " + *answer + ">" : answer.error(),
                "Ungültiger lokaler Dateiname.")
          << c.name;
    } else {
      EXPECT_EQ(answer.ok() ? *answer : answer.error(), c.answer) << c.name;
    }
  }
}

class AudioStore : public ::testing::Test {
 protected:
  void SetUp() override {
    use_cheap_key_derivation();
    auto recovery = client.call("setup_vault", {{"password", "korrektes-pferd-batterie"}});
    ASSERT_TRUE(recovery) << recovery.error();
  }
  fs::path audio() { return client.app().data() / "audio"; }
  fs::path runtime() { return client.app().data() / "audio-runtime"; }
  Result<std::string> store(const std::string& filename, const std::vector<std::uint8_t>& bytes) {
    auto answer = client.call("store_audio", {{"filename", filename}, {"bytes", bytes}});
    if (!answer) return answer.failure();
    return answer->get<std::string>();
  }
  std::string materialize_error(const std::string& path) {
    auto copy = materialize_audio(client.app(), client.vault(), path);
    return copy ? "<decrypted>" : copy.error();
  }
  RouterClient client;
};

TEST_F(AudioStore, StoresEncryptedUnderTheClockAndTheLastComponent) {
  const std::vector<std::uint8_t> recording = {'R', 'I', 'F', 'F', 0, 1, 2, 3};
  auto path = store("sub/Aufnahme.wav", recording);
  ASSERT_TRUE(path) << path.error();
  const fs::path stored(*path);
  EXPECT_TRUE(stored.is_absolute());
  EXPECT_EQ(stored.parent_path(), audio());
  EXPECT_TRUE(
      std::regex_match(stored.filename().string(), std::regex("[0-9]{13}-Aufnahme\\.wav\\.vault")))
      << stored.filename();
  const auto blob = read_bytes(stored);
  EXPECT_EQ(blob.size(), recording.size() + 40);
  EXPECT_EQ(mode_of(stored), 0600u);
  EXPECT_EQ(mode_of(audio()), 0700u);  // other users cannot even list the recordings
  EXPECT_EQ(std::distance(fs::directory_iterator(audio()), fs::directory_iterator()), 1);
  auto key = data_key(client.vault());
  EXPECT_EQ(*decrypt(key->span(), blob), recording);
}

TEST_F(AudioStore, RefusalsWriteNothing) {
  struct Case {
    std::string filename;
    std::vector<std::uint8_t> bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"a.wav", {}, "Die Audiodatei muss zwischen 1 Byte und 1 GB groß sein."},
      {"../x.wav", {1}, "Ungültiger lokaler Dateiname."},
      {"/abs/x.wav", {1}, "Ungültiger lokaler Dateiname."},
      {std::string("a\0b.wav", 7), {1}, "Ungültiger lokaler Dateiname."},
      {std::string(300, 'n'),
       {1},
       "Audiodatei konnte nicht lokal gespeichert werden: File name too long"},
  };
  for (const auto& c : cases) {
    auto answer = store(c.filename, c.bytes);
    EXPECT_EQ(answer ? "<stored>" : answer.error(), c.answer) << c.filename;
  }
  EXPECT_TRUE(!fs::exists(audio()) || fs::is_empty(audio()));
}

TEST_F(AudioStore, LockedVaultCreatesTheFolderButNoFile) {
  ASSERT_TRUE(client.call("lock_vault"));
  auto answer = store("a.wav", {1, 2, 3});
  EXPECT_EQ(answer ? "<stored>" : answer.error(), "Tresor ist gesperrt.");
  EXPECT_TRUE(fs::is_directory(audio()));
  EXPECT_TRUE(fs::is_empty(audio()));
}

// Stores of one name running at the same time land in the same millisecond; each must keep
// its own file.
TEST_F(AudioStore, SimultaneousStoresOfOneNameNeverOverwriteEachOther) {
  constexpr int kStores = 12;
  std::vector<Result<std::string>> paths(kStores, Result<std::string>(fail("not run")));
  std::vector<std::thread> threads;
  for (int i = 0; i < kStores; ++i) {
    threads.emplace_back([&, i] {
      paths[i] = store("gleich.m4a", std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  auto key = data_key(client.vault());
  for (int i = 0; i < kStores; ++i) {
    ASSERT_TRUE(paths[i]) << paths[i].error();
    distinct.insert(*paths[i]);
    EXPECT_EQ(*decrypt(key->span(), read_bytes(*paths[i])),
              std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kStores));
}

TEST_F(AudioStore, DecryptedCopyIsPrivateAndGoesWithItsHandle) {
  std::vector<std::uint8_t> recording(70'000);
  for (std::size_t i = 0; i < recording.size(); ++i)
    recording[i] = static_cast<std::uint8_t>(i * 31);
  auto path = store("Aufnahme.m4a", recording);
  ASSERT_TRUE(path) << path.error();
  // A folder left wider by someone else is narrowed before anything is decrypted into it.
  fs::create_directory(runtime());
  fs::permissions(runtime(), fs::perms::all);
  const std::string stored_name = fs::path(*path).filename().string();
  fs::path copy_path;
  {
    auto copy = materialize_audio(client.app(), client.vault(), *path);
    ASSERT_TRUE(copy) << copy.error();
    copy_path = copy->path();
    EXPECT_EQ(copy_path.parent_path(), runtime());
    EXPECT_TRUE(
        std::regex_match(copy_path.filename().string(),
                         std::regex("[0-9]{13}-" + stored_name.substr(0, stored_name.size() - 6))))
        << copy_path.filename();
    EXPECT_EQ(read_bytes(copy_path), recording);
    EXPECT_EQ(mode_of(copy_path), 0600u);
    EXPECT_EQ(mode_of(runtime()), 0700u);
    // A second job on the same recording, in the same millisecond or not, gets its own copy.
    auto second = materialize_audio(client.app(), client.vault(), *path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(second->path(), copy_path);
  }
  EXPECT_FALSE(fs::exists(copy_path));
  EXPECT_TRUE(fs::is_empty(runtime()));
}

TEST_F(AudioStore, MaterializeRefusesWhatIsNotAStoredRecording) {
  EXPECT_EQ(materialize_error((audio() / "1-a.m4a.vault").string()),
            "Lokaler Audioordner wurde nicht gefunden.")
      << "before the first store";
  auto stored = store("Aufnahme.m4a", {1, 2, 3, 4});
  ASSERT_TRUE(stored) << stored.error();
  const auto blob = read_bytes(*stored);
  const fs::path root = client.app().root();
  fs::create_directories(audio() / "sub");
  fs::create_directories(root / "audio2");
  write_bytes(audio() / "sub" / "1-nested.m4a.vault", blob);
  write_bytes(audio() / "klar.m4a", std::vector<std::uint8_t>{1, 2, 3});
  write_bytes(audio() / "1-gross.VAULT", blob);
  write_bytes(audio() / ".vault", blob);
  write_bytes(root / "draussen.vault", blob);
  write_bytes(root / "audio2" / "1-a.vault", blob);
  fs::create_symlink(root / "draussen.vault", audio() / "1-link.vault");
  fs::create_symlink(*stored, audio() / "1-innen-link.vault");
  write_bytes(audio() / "1-kurz.vault", std::vector<std::uint8_t>(39, 0));
  auto damaged = blob;
  damaged[30] ^= 0x10;
  write_bytes(audio() / "1-kaputt.vault", damaged);
  fs::create_directory(audio() / "1-ordner.vault");

  struct Case {
    fs::path path;
    std::string answer;
  };
  const Case cases[] = {
      {*stored, "<decrypted>"},
      {audio() / "sub" / "1-nested.m4a.vault", "<decrypted>"},
      {audio() / "1-innen-link.vault", "<decrypted>"},
      {audio() / "sub" / ".." / fs::path(*stored).filename(), "<decrypted>"},
      {audio() / "klar.m4a", kNotStored},
      {audio() / "1-gross.VAULT", kNotStored},
      {audio() / ".vault", kNotStored},
      {root / "draussen.vault", kNotStored},
      {root / "audio2" / "1-a.vault", kNotStored},
      {audio() / "1-link.vault", kNotStored},
      {audio() / ".." / ".." / "draussen.vault", kNotStored},
      {audio() / "fehlt.vault", "Audiodatei wurde nicht gefunden."},
      {"", "Audiodatei wurde nicht gefunden."},
      // The system would look up only the part before the NUL: the stored recording.
      {*stored + std::string("\0.x", 3), "Audiodatei wurde nicht gefunden."},
      {audio() / "1-kurz.vault", "Verschlüsselte Datei ist ungültig."},
      {audio() / "1-kaputt.vault", "Entschlüsselung fehlgeschlagen."},
      {audio() / "1-ordner.vault",
       "Verschlüsselte Audiodatei konnte nicht gelesen werden: Is a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(materialize_error(c.path.string()), c.answer) << c.path;
  // Only the accepted ones ever wrote a copy, and each copy went with its handle.
  EXPECT_TRUE(fs::is_empty(runtime()));

  ASSERT_TRUE(client.call("lock_vault"));
  EXPECT_EQ(materialize_error(*stored), "Tresor ist gesperrt.");
}

TEST_F(AudioStore, StemThatIsNotTextBecomesAudioBin) {
  auto key = data_key(client.vault());
  fs::create_directories(audio());
  const fs::path odd = audio() / "1700000000000-\xff\xfe.wav.vault";
  write_bytes(odd, *encrypt(key->span(), std::vector<std::uint8_t>{5, 6}));
  auto copy = materialize_audio(client.app(), client.vault(), odd.string());
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(
      std::regex_match(copy->path().filename().string(), std::regex("[0-9]{13}-audio\\.bin")))
      << copy->path().filename();
  EXPECT_EQ(read_bytes(copy->path()), (std::vector<std::uint8_t>{5, 6}));
}

TEST_F(AudioStore, MigrationTouchesNothing) {
  auto stored = store("a.m4a", {1});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*client.call("migrate_audio_files", {{"paths", {*stored, "/tmp/alt.m4a"}}}),
            json::object());
  EXPECT_EQ(*client.call("migrate_audio_files", {{"paths", json::array()}}), json::object());
  EXPECT_TRUE(fs::exists(*stored));
}

// The opener is found along PATH, started with the folder as its one argument and not waited for.
TEST_F(AudioStore, OpenAudioFolderStartsTheOpener) {
  const fs::path bin = client.app().root() / "bin";
  fs::create_directories(bin);
  const fs::path opened = client.app().root() / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" > " << opened.string()
                                  << ".part && /bin/mv " << opened.string() << ".part "
                                  << opened.string() << "\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  ::setenv("PATH", (client.app().root() / "leer").c_str(), 1);
  EXPECT_EQ(client.error_of("open_audio_folder"),
            "Finder could not be opened: No such file or directory");

  ::setenv("PATH", ("/nowhere::" + bin.string()).c_str(), 1);
  auto answer = client.call("open_audio_folder");
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json(nullptr));
  EXPECT_TRUE(fs::is_directory(audio()));
  for (int i = 0; i < 500 && !fs::exists(opened); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(opened);
  std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(arguments, audio().string() + "|");
}

TEST_F(AudioStore, FolderLookupFailures) {
  client.app().fail_data_folder("kein Benutzerordner");
  EXPECT_EQ(store("a.wav", {1}).error(),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Benutzerordner");
  EXPECT_EQ(materialize_error("/x.vault"),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Benutzerordner");
  EXPECT_EQ(client.error_of("open_audio_folder"),
            "Local audio directory could not be determined: kein Benutzerordner");
}

}  // namespace
}  // namespace tavrino::testing
