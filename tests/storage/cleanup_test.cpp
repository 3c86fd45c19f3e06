// The start-up clean-up of leftover decrypted and converted audio.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/audio/app_folders.h"
#include "engine/audio/audio_runtime_cleanup.h"
#include "support/test_app.h"

namespace tavrino::testing {
namespace {
namespace fs = std::filesystem;

// Tests the start-up clean-up of audio-runtime, audio-normalized and capturon-runtime, and
// remove_interrupted_writes. Each test builds named entries of each Kind in a folder, runs the
// clean-up and checks which names are gone. make builds an entry, Entry describes it, and the
// fixture's check fills, cleans and compares each entry's existence against its removed flag
// without following links. A folder outside the data folder holds link targets that must survive
// every run, so removing a link never touches what it points to.
enum class Kind {
  kFile,
  kFolder,
  kFolderWithContent,
  kLinkToFile,
  kLinkToFolder,
  kFifo,
  kRecordedSound,  // a capture working folder as a recording cut off leaves it
  kNoSound,        // one whose sources were created but never written
};

// outside must already hold target.wav, which SetUp creates. A FIFO is made with mkfifo because
// std::filesystem cannot create one.
void make(const fs::path& path, Kind kind, const fs::path& outside) {
  switch (kind) {
    case Kind::kFile:
      std::ofstream(path) << "audio";
      break;
    case Kind::kFolder:
      fs::create_directory(path);
      break;
    case Kind::kFolderWithContent:
      fs::create_directories(path / "inner");
      std::ofstream(path / "inner" / "000.wav") << "segment";
      break;
    case Kind::kLinkToFile:
      fs::create_symlink(outside / "target.wav", path);
      break;
    case Kind::kLinkToFolder:
      fs::create_directory_symlink(outside, path);
      break;
    case Kind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Kind::kRecordedSound:
      fs::create_directory(path);
      // The empty ready file marks a capture folder; microphone.caf has content.
      std::ofstream(path / "ready");
      std::ofstream(path / "microphone.caf") << "caff and sound";
      break;
    case Kind::kNoSound:
      fs::create_directory(path);
      std::ofstream(path / "ready");
      // Sources exist but hold no sound: system.caf is empty and microphone.caf is only a link.
      std::ofstream(path / "system.caf");
      fs::create_symlink(outside / "target.wav", path / "microphone.caf");
      break;
  }
}

struct Entry {
  std::string name;
  Kind kind;
  // True when the clean-up must have removed the entry.
  bool removed;
};

class Cleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    outside = app.root() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "target.wav") << "keep";
    std::ofstream(outside / "1700000000000-inside-target") << "keep";
  }
  // Fills `folder` with `entries`, runs the clean-up and checks what is left.
  void check(const std::string& folder, const std::vector<Entry>& entries,
             const std::function<Status(TestApp&)>& clean_up = cleanup_audio_runtime) {
    const fs::path base = app.data() / folder;
    fs::create_directories(base);
    for (const auto& e : entries) make(base / e.name, e.kind, outside);
    auto cleaned = clean_up(app);
    ASSERT_TRUE(cleaned) << cleaned.error();
    for (const auto& e : entries) {
      // symlink_status looks at the entry itself, so a link whose target exists is not counted as
      // kept and a dangling one is not counted as removed.
      EXPECT_EQ(!fs::exists(fs::symlink_status(base / e.name)), e.removed)
          << folder << "/" << e.name;
    }
    // Links were removed as links; what they pointed to is untouched.
    EXPECT_TRUE(fs::exists(outside / "target.wav"));
    EXPECT_TRUE(fs::exists(outside / "1700000000000-inside-target"));
  }
  TestApp app;
  fs::path outside;
};

// What a setup or a store cut short by a crash left under its temporary name; nothing else.
TEST_F(Cleanup, InterruptedWritesLeaveNoTemporaryFile) {
  // remove_interrupted_writes returns nothing, so the lambda adapts it to check's Status
  // signature.
  auto clean_up = [](TestApp& app) -> Status {
    remove_interrupted_writes(app);
    return {};
  };
  // In the data folder only .vault.json followed by 12 lowercase hex digits and .tmp goes, as a
  // file or a link. Uppercase hex, five digits, another prefix, an extra suffix and a folder of
  // that name stay.
  check("",
        {{".vault.json.0123456789ab.tmp", Kind::kFile, true},
         {".vault.json.0123456789ab.tmp.keep", Kind::kFile, false},
         {".vault.json.0123456789AB.tmp", Kind::kFile, false},
         {".vault.json.01234.tmp", Kind::kFile, false},
         {".workspace.vault.0123456789ab.tmp", Kind::kFile, false},
         {".vault.json.abcdefabcdef.tmp", Kind::kFolder, false},
         {".vault.json.fedcbafedcba.tmp", Kind::kLinkToFile, true},
         {"vault.json", Kind::kFile, false}},
        clean_up);
  // In audio the same pattern applies with the .store-audio prefix; a stored .vault file and a
  // temporary name built from it stay.
  check("audio",
        {{".store-audio.0123456789ab.tmp", Kind::kFile, true},
         {".store-audio.ffffffffffff.tmp", Kind::kFile, true},
         {"1700000000000-a.wav.vault", Kind::kFile, false},
         {".1700000000000-a.wav.vault.0123456789ab.tmp", Kind::kFile, false},
         {"store-audio", Kind::kFile, false}},
        clean_up);
}

TEST_F(Cleanup, RuntimeFolderKeepsOnlyWhatIsNotOurs) {
  // Files and links named digits then a dash go: ten digits in 1234567890-x go, while nine in
  // 123456789-x stay. A 19-digit -asr-segments folder goes too. Other folders, a FIFO and names
  // without the digits-and-dash start stay.
  check("audio-runtime", {
                             {"1700000000000-Aufnahme.m4a", Kind::kFile, true},
                             {"1700000000000-", Kind::kFile, true},
                             {"1234567890-x", Kind::kFile, true},
                             {"1700000000000-link", Kind::kLinkToFile, true},
                             {"1700000000000-linked-asr-segments", Kind::kLinkToFolder, true},
                             {"1700000000000000000-asr-segments", Kind::kFolderWithContent, true},
                             {"123456789-x", Kind::kFile, false},
                             {"17000a0000000-x", Kind::kFile, false},
                             {"1700000000000", Kind::kFile, false},
                             {"x1700000000000-y", Kind::kFile, false},
                             {"1700000000000-andere-endung", Kind::kFolderWithContent, false},
                             {"123-asr-segments", Kind::kFolder, false},
                             {"1700000000000-pipe", Kind::kFifo, false},
                             {"notizen.txt", Kind::kFile, false},
                         });
}

TEST_F(Cleanup, MatchesInsideAKeptFolderStay) {
  // The clean-up does not descend into a folder it keeps, even when an inner name matches.
  const fs::path kept = app.data() / "audio-runtime" / "1700000000000-andere-endung";
  fs::create_directories(kept);
  std::ofstream(kept / "1700000000000-copy") << "x";
  ASSERT_TRUE(cleanup_audio_runtime(app));
  EXPECT_TRUE(fs::exists(kept / "1700000000000-copy"));
}

TEST_F(Cleanup, ConvertedAudioAndCaptureFoldersWithoutSoundGo) {
  // Converted files are digits then .wav, from one digit up. A missing number, a prefix, a .part
  // suffix and a folder stay.
  check("audio-normalized", {
                                {"1700000000000.wav", Kind::kFile, true},
                                {"1.wav", Kind::kFile, true},
                                {"1700000000001.wav", Kind::kLinkToFile, true},
                                {".wav", Kind::kFile, false},
                                {"a1700000000000.wav", Kind::kFile, false},
                                {"1700000000000.wav.part", Kind::kFile, false},
                                {"1700000000002.wav", Kind::kFolderWithContent, false},
                            });
  // 19-digit capture folders go unless they hold a ready marker and a source with sound; an empty
  // folder and a linked one go too. A plain file of that name and a non-numeric folder stay.
  check("capturon-runtime", {
                                {"1700000000000000000", Kind::kFolderWithContent, true},
                                {"1700000000000000004", Kind::kRecordedSound, false},
                                {"1700000000000000005", Kind::kNoSound, true},
                                {"1700000000000000001", Kind::kFolder, true},
                                {"1700000000000000002", Kind::kLinkToFolder, true},
                                {"1700000000000000003", Kind::kFile, false},
                                {"recording", Kind::kFolderWithContent, false},
                            });
}

TEST_F(Cleanup, TheRuntimeFolderItself) {
  // Missing: nothing to clean.
  EXPECT_TRUE(cleanup_audio_runtime(app));

  const fs::path runtime = app.data() / "audio-runtime";
  // A dangling link is treated like a missing folder.
  fs::create_directory_symlink(app.root() / "nowhere", runtime);
  EXPECT_TRUE(cleanup_audio_runtime(app)) << "a link to nothing";

  fs::remove(runtime);
  // A link to a real folder is refused with an error, and nothing is removed through it.
  fs::create_directory_symlink(outside, runtime);
  auto linked = cleanup_audio_runtime(app);
  EXPECT_EQ(linked.ok() ? "<cleaned>" : linked.error(), "Temporärer Audioordner ist ein Symlink.");
  EXPECT_TRUE(fs::exists(outside / "1700000000000-inside-target"))
      << "nothing removed through the link";

  fs::remove(runtime);
  // A plain file in the folder's place fails with the system's error text.
  std::ofstream(runtime) << "not a folder";
  auto file = cleanup_audio_runtime(app);
  EXPECT_EQ(file.ok() ? "<cleaned>" : file.error(), "Not a directory");
}

// The other two folders are only ever cleaned as folders of our own: a link is not followed.
TEST_F(Cleanup, LinkedConvertedAudioFolderIsNotFollowed) {
  std::ofstream(outside / "1700000000000.wav") << "keep";
  fs::create_directories(app.data());
  // Both links point at outside, where a name matching the converted-audio pattern must survive
  // while the run still succeeds.
  fs::create_directory_symlink(outside, app.data() / "audio-normalized");
  fs::create_directory_symlink(outside, app.data() / "capturon-runtime");
  ASSERT_TRUE(cleanup_audio_runtime(app));
  EXPECT_TRUE(fs::exists(outside / "1700000000000.wav"));
}

TEST_F(Cleanup, DataFolderLookupFailure) {
  // The lookup error is passed through with its cause.
  app.fail_data_folder("kein Benutzerordner");
  auto answer = cleanup_audio_runtime(app);
  EXPECT_EQ(answer.ok() ? "<cleaned>" : answer.error(),
            "Lokaler App-Datenordner konnte nicht bestimmt werden: kein Benutzerordner");
}

}  // namespace
}  // namespace tavrino::testing
