// The encrypted audio store: file names from the page, store_audio through the router, the
// decrypted copies of materialize_audio and their refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

// Tests the encrypted audio store through the router client and through direct calls.
// safe_filename reduces a client name to a plain last component. store_audio encrypts the bytes
// into the audio folder under a 13-digit clock stamp. materialize_audio decrypts a stored file
// into audio-runtime as a copy that lasts as long as its handle. The AudioStore fixture sets up a
// vault in SetUp. Recovered captures from capturon-runtime, folder opening and folder lookup
// failures are checked by their answers and error texts. kNotStored is the answer for a path that
// is not a stored recording.
constexpr const char* kNotStored = "Die Audiodatei gehört nicht zum verschlüsselten App-Speicher.";

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates before writing, so a reused path holds exactly the given bytes.
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Returns only the permission bits, because 07777 drops the file-type bits. It returns 0 when stat
// fails, so a missing path never matches a mode such as 0600.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SafeFilename, KeepsOnlyAPlainLastComponent) {
  struct Case {
    std::string name;
    std::string answer;  // "" = refused
  };
  // Backslashes are not separators here, so the Windows-looking name survives whole, and "..." is
  // an ordinary name. Components "." and "..", absolute paths, an empty result and embedded NULs
  // are refused.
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
      // A refusal that was wrongly accepted shows up in the failure message as "<accepted name>",
      // without a separate expectation.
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
    // Cheap key derivation keeps each SetUp fast; setup_vault leaves the vault unlocked for the
    // test body.
    use_cheap_key_derivation();
    auto recovery = client.call("setup_vault", {{"password", "korrektes-pferd-batterie"}});
    ASSERT_TRUE(recovery) << recovery.error();
  }
  // audio holds the encrypted recordings; audio-runtime, below, holds the decrypted copies.
  fs::path audio() { return client.app().data() / "audio"; }
  fs::path runtime() { return client.app().data() / "audio-runtime"; }
  // Unwraps the JSON string answer into the stored path and passes a router failure through
  // unchanged.
  Result<std::string> store(const std::string& filename, const std::vector<std::uint8_t>& bytes) {
    auto answer = client.call("store_audio", {{"filename", filename}, {"bytes", bytes}});
    if (!answer) return answer.failure();
    return answer->get<std::string>();
  }
  // The copy handle is destroyed on return, so a success leaves no file behind. Later checks that
  // find audio-runtime empty rely on this.
  std::string materialize_error(const std::string& path) {
    auto copy = materialize_audio(client.app(), client.vault(), path);
    return copy ? "<decrypted>" : copy.error();
  }
  RouterClient client;
};

TEST_F(AudioStore, StoresEncryptedUnderTheClockAndTheLastComponent) {
  const std::vector<std::uint8_t> recording = {'R', 'I', 'F', 'F', 0, 1, 2, 3};
  // Only the last component of sub/Aufnahme.wav is kept. It follows a 13-digit stamp and a dash,
  // and .vault is appended.
  auto path = store("sub/Aufnahme.wav", recording);
  ASSERT_TRUE(path) << path.error();
  const fs::path stored(*path);
  EXPECT_TRUE(stored.is_absolute());
  EXPECT_EQ(stored.parent_path(), audio());
  EXPECT_TRUE(
      std::regex_match(stored.filename().string(), std::regex("[0-9]{13}-Aufnahme\\.wav\\.vault")))
      << stored.filename();
  const auto blob = read_bytes(stored);
  // The encrypted blob is 40 bytes longer than the recording: 8 bytes in give 48 on disk.
  EXPECT_EQ(blob.size(), recording.size() + 40);
  EXPECT_EQ(mode_of(stored), 0600u);
  EXPECT_EQ(mode_of(audio()), 0700u);  // other users cannot even list the recordings
  // Exactly one entry, so no temporary file is left beside the stored one.
  EXPECT_EQ(std::distance(fs::directory_iterator(audio()), fs::directory_iterator()), 1);
  auto key = data_key(client.vault());
  // The data key of the unlocked vault turns the blob back into the exact recording.
  EXPECT_EQ(*decrypt(key->span(), blob), recording);
}

TEST_F(AudioStore, RefusalsWriteNothing) {
  struct Case {
    std::string filename;
    std::vector<std::uint8_t> bytes;
    std::string answer;
  };
  // Each case is checked for its refusal text here and, after the loop, for having written
  // nothing. An empty recording fails the size check; the other three names fail the name check.
  const Case cases[] = {
      {"a.wav", {}, "Die Audiodatei muss zwischen 1 Byte und 1 GB groß sein."},
      {"../x.wav", {1}, "Ungültiger lokaler Dateiname."},
      {"/abs/x.wav", {1}, "Ungültiger lokaler Dateiname."},
      {std::string("a\0b.wav", 7), {1}, "Ungültiger lokaler Dateiname."},
  };
  for (const auto& c : cases) {
    auto answer = store(c.filename, c.bytes);
    EXPECT_EQ(answer ? "<stored>" : answer.error(), c.answer) << c.filename;
  }
  // The folder may not exist at all, since nothing was ever stored.
  EXPECT_TRUE(!fs::exists(audio()) || fs::is_empty(audio()));
}

// An imported file's name may be longer than a stored name can hold beside its clock stamp:
// its end goes at a character boundary, the suffix stays, and the copy made for processing
// (a second stamp before it) fits too.
TEST_F(AudioStore, LongClientNamesAreShortenedKeepingTheSuffix) {
  // Each ü is 2 bytes in UTF-8, so this string is 300 bytes long.
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "ü";
  struct Case {
    std::string filename;
    std::string kept;  // the client name as stored
  };
  // A stored name is a 14-byte stamp and dash, the kept name, and .vault. The processing copy puts
  // a second 14-byte stamp in front and drops .vault, so 14 + 14 + 227 = 255 bytes at most. That
  // leaves 227 bytes for the client name, 223 of them before a 4-byte suffix. Inputs of 231 and
  // 304 bytes both become 223 letters plus .m4a. The 240-byte last component without a suffix
  // keeps 227 c's, and 24 bytes pass untouched.
  const Case cases[] = {
      {std::string(227, 'a') + ".m4a", std::string(223, 'a') + ".m4a"},
      {std::string(300, 'b') + ".m4a", std::string(223, 'b') + ".m4a"},
      // 2-byte characters: 223 bytes of room hold 111 of them.
      {umlauts + ".wav", umlauts.substr(0, 222) + ".wav"},
      {"Ordner/" + std::string(240, 'c'), std::string(227, 'c')},
      {std::string(20, 'd') + ".m4a", std::string(20, 'd') + ".m4a"},
  };
  auto key = data_key(client.vault());
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> recording = {'R', 'I', 'F', 'F', 7};
    auto path = store(c.filename, recording);
    ASSERT_TRUE(path) << c.filename.size() << ": " << path.error();
    const std::string name = fs::path(*path).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{13}-(.*)\\.vault")));
    // 14 skips the stamp and dash; 20 is those 14 plus the 6 bytes of .vault, which leaves the
    // kept client name.
    EXPECT_EQ(name.substr(14, name.size() - 20), c.kept) << c.filename.size();
    // Materializing shows that even the longest kept names leave room for the copy's own stamp.
    auto copy = materialize_audio(client.app(), client.vault(), *path);
    ASSERT_TRUE(copy) << c.filename.size() << ": " << copy.error();
    EXPECT_EQ(read_bytes(copy->path()), recording);
  }
}

// The recording a working folder holds is stored once, whenever the program ended before: the
// folder names the stored file before the file appears, so a store after an end at any step
// finishes or answers that one file and never makes a second.
TEST_F(AudioStore, RecoveredRecordingIsStoredExactlyOnceWhateverStepTheProgramEndedAt) {
  const fs::path runtime_folder = client.app().data() / "capturon-runtime";
  const std::vector<std::uint8_t> session = {'f', 't', 'y', 'p', 1, 2, 3, 4, 5};
  const std::string filename = "Videositzung 14.12.2026 20-31.m4a";
  // Counts only .vault files in audio, so a file of another kind never counts as a second stored
  // recording.
  auto stored_files = [&] {
    std::vector<fs::path> files;
    if (fs::exists(audio()))
      for (const auto& entry : fs::directory_iterator(audio()))
        if (entry.path().extension() == ".vault") files.push_back(entry.path());
    return files;
  };
  // Builds stored.json with the planned path, the export's size and seconds, and the byte count
  // the encrypted file should have (9 + 40 = 49 here).
  auto marker_for = [&](const fs::path& target, std::uint64_t stored_bytes) {
    return json{{"audioPath", target.string()},
                {"size", session.size()},
                {"seconds", 12.5},
                {"storedBytes", stored_bytes}}
        .dump();
  };
  struct Case {
    const char* ended;
    // What the folder and "audio" hold when the program ended.
    std::function<void(const fs::path& dir)> left;
    std::string expected_name;  // "" = any clock-named one
  };
  // planned is the name the marker reserves. other has the same name with a different stamp and is
  // used for a file that is not this recording.
  const fs::path planned = audio() / ("1765000000123-" + filename + ".vault");
  const fs::path other = audio() / ("1765000000456-" + filename + ".vault");
  const Case cases[] = {
      {"before the folder named a file", [](const fs::path&) {}, ""},
      {"after the folder named a file, before the file",
       [&](const fs::path& dir) {
         fs::create_directories(audio());
         // Only the marker exists, so the store must create exactly the planned file.
         std::ofstream(dir / "stored.json") << marker_for(planned, session.size() + 40);
       },
       planned.filename().string()},
      // The name was taken by another recording meanwhile: that one is left alone.
      {"after the folder named a file that another recording took",
       [&](const fs::path& dir) {
         fs::create_directories(audio());
         // 7 bytes of x cannot be the 49-byte encryption of the session. The store must pick a
         // fresh name and leave this file as it is.
         write_bytes(other, std::vector<std::uint8_t>(7, 'x'));
         std::ofstream(dir / "stored.json") << marker_for(other, session.size() + 40);
       },
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case starts from an empty audio folder, so the later count of stored files sees only
    // this case's output.
    for (const auto& file : stored_files()) fs::remove(file);
    // A 19-digit id that differs per case, e.g. 1765000000000000010 for the first.
    const std::string id = "17650000000000000" + std::to_string(10 + n++);
    const fs::path dir = runtime_folder / id;
    fs::create_directories(dir);
    // These are the files of an exported capture folder; session.seconds supplies the 12.5 the
    // answer must repeat.
    write_bytes(dir / "system.caf", std::vector<std::uint8_t>(100, 1));
    write_bytes(dir / "session.m4a", session);
    std::ofstream(dir / "session.seconds") << "12.5";
    c.left(dir);

    auto listed = client.call("interrupted_recordings");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u) << c.ended;
    // Before the store nothing is listed as stored, even when a marker already names a file.
    EXPECT_FALSE((*listed)[0].contains("stored")) << c.ended;

    auto answer = client.call("store_recovered_capturon", {{"id", id}, {"filename", filename}});
    ASSERT_TRUE(answer) << c.ended << ": " << answer.error();
    const fs::path path = (*answer)["audioPath"].get<std::string>();
    EXPECT_EQ((*answer)["size"], session.size()) << c.ended;
    EXPECT_EQ((*answer)["seconds"], 12.5) << c.ended;
    EXPECT_EQ(path.parent_path(), audio()) << c.ended;
    if (!c.expected_name.empty()) {
      EXPECT_EQ(path.filename(), c.expected_name) << c.ended;
    }
    // In the taken-name case, this shows the other recording's file was not given back as this
    // one.
    EXPECT_NE(path, other) << c.ended;
    auto copy = materialize_audio(client.app(), client.vault(), path.string());
    ASSERT_TRUE(copy) << c.ended << ": " << copy.error();
    EXPECT_EQ(read_bytes(copy->path()), session) << c.ended;

    // Ended after the file or after the answer, before the page kept it: offered as stored,
    // and a store again answers the same file.
    listed = client.call("interrupted_recordings");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    // After the store, the listing offers the same answer object, and a repeated store returns it
    // without writing a second file.
    EXPECT_EQ((*listed)[0]["stored"], *answer) << c.ended;
    auto again = client.call("store_recovered_capturon", {{"id", id}, {"filename", filename}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *answer) << c.ended;
    auto files = stored_files();
    // other is left out, so what remains must be exactly the one answered path.
    std::erase(files, other);
    EXPECT_EQ(files, std::vector<fs::path>{path}) << c.ended;
    if (fs::exists(other)) {
      EXPECT_EQ(read_bytes(other), std::vector<std::uint8_t>(7, 'x'));
    }

    // Removing the recovered capture deletes the working folder but keeps the encrypted recording.
    ASSERT_TRUE(client.call("remove_recovered_capturon", {{"id", id}}));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(path));
  }
}

// A session stopped as usual is stored from its folder by the same command; without a recovery's
// note of the export's length, the length is that of its sources.
TEST_F(AudioStore, StoppedRecordingIsStoredWithTheLengthOfItsSources) {
  const std::string id = "1765000000000000003";
  const fs::path dir = client.app().data() / "capturon-runtime" / id;
  fs::create_directories(dir);
  // Three seconds of 48 kHz stereo float beside a shorter microphone source.
  write_bytes(dir / "system.caf", std::vector<std::uint8_t>(3 * 384000, 1));
  // The system source is 3 × 384000 = 1152000 bytes, i.e. 3.0 seconds at 48000 frames × 2 channels
  // × 4 bytes. The microphone's 384000 bytes are 1.0 second, and the answer follows the longer
  // source.
  write_bytes(dir / "microphone.caf", std::vector<std::uint8_t>(384000, 1));
  // session.m4a makes the export finished; with no session.seconds, the length comes from the
  // sources.
  write_bytes(dir / "session.m4a", std::vector<std::uint8_t>{'f', 't', 'y', 'p'});
  auto answer = client.call("store_recovered_capturon", {{"id", id}, {"filename", "a.m4a"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_DOUBLE_EQ((*answer)["seconds"].get<double>(), 3.0);
  auto listed = client.call("interrupted_recordings");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The answer is kept for later listings, as for a recovered recording.
  EXPECT_EQ((*listed)[0]["stored"], *answer);
}

TEST_F(AudioStore, RecoveredStoreRefusals) {
  const fs::path dir = client.app().data() / "capturon-runtime" / "1765000000000000001";
  fs::create_directories(dir);
  write_bytes(dir / "system.caf", std::vector<std::uint8_t>(100, 1));
  struct Case {
    std::string id, filename, answer;
  };
  const Case cases[] = {
      {"../1765000000000000001", "a.m4a", "Keine unterbrochene Aufnahme."},
      {"1765000000000000002", "a.m4a", "Keine unterbrochene Aufnahme."},
      {"1765000000000000001", "../a.m4a", "Ungültiger lokaler Dateiname."},
      // Not exported yet.
      {"1765000000000000001", "a.m4a", "Keine abgeschlossene Aufnahme."},
  };
  for (const auto& c : cases) {
    // error_of returns the command's error text, so each case compares the exact refusal.
    EXPECT_EQ(client.error_of("store_recovered_capturon", {{"id", c.id}, {"filename", c.filename}}),
              c.answer)
        << c.id << " " << c.filename;
  }
  // Once the export exists, the locked vault must refuse before any marker or encrypted file is
  // written.
  write_bytes(dir / "session.m4a", std::vector<std::uint8_t>{1, 2});
  ASSERT_TRUE(client.call("lock_vault"));
  EXPECT_EQ(client.error_of("store_recovered_capturon",
                            {{"id", "1765000000000000001"}, {"filename", "a.m4a"}}),
            "Tresor ist gesperrt.");
  EXPECT_FALSE(fs::exists(dir / "stored.json"));
  EXPECT_TRUE(!fs::exists(audio()) || fs::is_empty(audio()));
}

TEST_F(AudioStore, LockedVaultCreatesTheFolderButNoFile) {
  ASSERT_TRUE(client.call("lock_vault"));
  auto answer = store("a.wav", {1, 2, 3});
  EXPECT_EQ(answer ? "<stored>" : answer.error(), "Tresor ist gesperrt.");
  // The refusal comes after the audio folder has been made, and the folder stays empty.
  EXPECT_TRUE(fs::is_directory(audio()));
  EXPECT_TRUE(fs::is_empty(audio()));
}

// Stores of one name running at the same time land in the same millisecond; each must keep
// its own file.
TEST_F(AudioStore, SimultaneousStoresOfOneNameNeverOverwriteEachOther) {
  constexpr int kStores = 12;
  // Each slot starts as a failure, so a thread that never wrote shows as "not run".
  std::vector<Result<std::string>> paths(kStores, Result<std::string>(fail("not run")));
  std::vector<std::thread> threads;
  for (int i = 0; i < kStores; ++i) {
    threads.emplace_back([&, i] {
      // All stores use the same name and a distinct fill byte, so swapped or overwritten files
      // show up on decryption.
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
  // Twelve distinct paths: no two stores shared a stamped name.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kStores));
}

TEST_F(AudioStore, DecryptedCopyIsPrivateAndGoesWithItsHandle) {
  // 70000 bytes in a repeating i × 31 pattern, so misplaced or dropped bytes change the content.
  std::vector<std::uint8_t> recording(70'000);
  for (std::size_t i = 0; i < recording.size(); ++i)
    recording[i] = static_cast<std::uint8_t>(i * 31);
  auto path = store("Aufnahme.m4a", recording);
  ASSERT_TRUE(path) << path.error();
  // A folder left wider by someone else is narrowed before anything is decrypted into it.
  fs::create_directory(runtime());
  // perms::all is 0777; the check below expects 0700 after materialize_audio.
  fs::permissions(runtime(), fs::perms::all);
  const std::string stored_name = fs::path(*path).filename().string();
  fs::path copy_path;
  {
    auto copy = materialize_audio(client.app(), client.vault(), *path);
    ASSERT_TRUE(copy) << copy.error();
    copy_path = copy->path();
    EXPECT_EQ(copy_path.parent_path(), runtime());
    // The copy's name is a new stamp plus the stored name without its 6-byte .vault suffix.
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
    // Two live handles on one recording need distinct paths, since dropping one must not remove
    // the other's file.
    EXPECT_NE(second->path(), copy_path);
  }
  // Both handles ended with the block, and both copies went with them.
  EXPECT_FALSE(fs::exists(copy_path));
  EXPECT_TRUE(fs::is_empty(runtime()));
}

TEST_F(AudioStore, MaterializeRefusesWhatIsNotAStoredRecording) {
  // Before any store the audio folder is missing, and that gives its own error.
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
  // 39 bytes is one short of the 40 extra bytes an encrypted recording had above, so the blob is
  // rejected as invalid.
  write_bytes(audio() / "1-kurz.vault", std::vector<std::uint8_t>(39, 0));
  auto damaged = blob;
  // Flipping one bit at offset 30 of a valid blob must make decryption fail rather than give
  // altered audio.
  damaged[30] ^= 0x10;
  write_bytes(audio() / "1-kaputt.vault", damaged);
  fs::create_directory(audio() / "1-ordner.vault");

  struct Case {
    fs::path path;
    std::string answer;
  };
  // Accepted paths are .vault files inside audio, even through sub/.. or through a link that stays
  // inside. audio2 shares a prefix with audio but lies outside it. A link or ../ that leads
  // outside is refused like a foreign file.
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
  // Even a path accepted above is refused once the vault is locked.
  EXPECT_EQ(materialize_error(*stored), "Tresor ist gesperrt.");
}

TEST_F(AudioStore, StemThatIsNotTextBecomesAudioBin) {
  auto key = data_key(client.vault());
  fs::create_directories(audio());
  // 0xff and 0xfe are never valid UTF-8, so the stem is not used in the copy name and audio.bin
  // takes its place.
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
  // The command answers an empty object both for a stored path and for an outside path, and moves
  // nothing.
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
  // The fake opener writes each argument followed by | into a .part file and then renames it, so
  // the poll below never reads a half-written file.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" > " << opened.string()
                                  << ".part && /bin/mv " << opened.string() << ".part "
                                  << opened.string() << "\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Saved so the real PATH can be put back right after the two runs.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  ::setenv("PATH", (client.app().root() / "leer").c_str(), 1);
  // With PATH naming only a missing folder, no opener is found and the start error comes back.
  EXPECT_EQ(client.error_of("open_audio_folder"),
            "Finder could not be opened: No such file or directory");

  ::setenv("PATH", ("/nowhere::" + bin.string()).c_str(), 1);
  // PATH holds a missing folder and an empty entry before bin; the search passes both and still
  // finds the opener.
  auto answer = client.call("open_audio_folder");
  ::setenv("PATH", saved_path.c_str(), 1);
  // PATH was restored before this assertion, so a failure here cannot leave the test PATH in
  // place.
  ASSERT_TRUE(answer) << answer.error();
  // A null answer: the command returns without waiting for the opener.
  EXPECT_EQ(*answer, json(nullptr));
  EXPECT_TRUE(fs::is_directory(audio()));
  // Waits up to 500 × 10 ms = 5 seconds for the detached opener to finish.
  for (int i = 0; i < 500 && !fs::exists(opened); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(opened);
  std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One argument, the audio folder, followed by the script's separator.
  EXPECT_EQ(arguments, audio().string() + "|");
}

TEST_F(AudioStore, FolderLookupFailures) {
  client.app().fail_data_folder("kein Benutzerordner");
  // Each entry point reports the lookup failure; open_audio_folder words it differently from the
  // stored-audio commands.
  EXPECT_EQ(store("a.wav", {1}).error(),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Benutzerordner");
  EXPECT_EQ(materialize_error("/x.vault"),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Benutzerordner");
  EXPECT_EQ(client.error_of("open_audio_folder"),
            "Local audio directory could not be determined: kein Benutzerordner");
}

}  // namespace
}  // namespace tavrino::testing
