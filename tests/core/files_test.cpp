/*
 * Tests the file helpers. write_file_atomically and TempFile commit either by rename or, with
 * Replace::kNever, by a link that never overwrites, and an uncommitted TempFile removes itself.
 * Clock-named files step to the next millisecond when a name is taken. The folder helpers set or
 * tighten modes and refuse folders owned by another user or reached through a symlink.
 * g_fail_folder_flush injects a failed folder flush, so commit failures can be checked for
 * leftovers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/folders.h"
#include "support/failing_folder_flush.h"
#include "support/test_app.h"

namespace tavrino {
namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Masking with 07777 keeps the permission and special bits and drops the file type; a failed stat
// leaves the zeroed struct, so the result reads 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Counts every name directly in the folder, so a temporary left behind raises the count.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporary) {
  testing::TempFolder dir;
  fs::path target = dir.path() / "workspace.vault";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("first")));
  ASSERT_TRUE(write_file_atomically(target, std::string_view("second")));
  EXPECT_EQ(slurp(target), "second");
  // A count of one after two writes means neither write left its temporary behind.
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, CreatesWithTheModeAskedForFromTheStart) {
  testing::TempFolder dir;
  fs::path target = dir.path() / "secret";
  ASSERT_TRUE(write_file_atomically(target, std::string_view("x"), 0600));
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(AtomicFile, NeverReplaceKeepsTheExistingFile) {
  testing::TempFolder dir;
  fs::path target = dir.path() / "vault.json";
  // The first kNever write succeeds because nothing exists yet; the second fails, sets *existed
  // and keeps "original".
  ASSERT_TRUE(write_file_atomically(target, std::string_view("original"), 0600, Replace::kNever));
  bool existed = false;
  auto second =
      write_file_atomically(target, std::string_view("other"), 0600, Replace::kNever, &existed);
  EXPECT_FALSE(second);
  EXPECT_TRUE(existed);
  EXPECT_EQ(slurp(target), "original");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, FailureRemovesTheTemporary) {
  testing::TempFolder dir;
  // The target's parent folder does not exist, so the write fails before anything can land; the
  // count of zero shows no temporary stays in the folder above.
  fs::path target = dir.path() / "missing-folder" / "file";
  EXPECT_FALSE(write_file_atomically(target, std::string_view("x")));
  EXPECT_EQ(entries(dir.path()), 0u);
}

TEST(TempFile, DeletesItselfUnlessCommitted) {
  testing::TempFolder dir;
  {
    auto temp = TempFile::create_beside(dir.path() / "export.doc");
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->write_all(std::vector<std::uint8_t>{1, 2}));
  }
  // The uncommitted temporary is gone once it leaves scope, together with the bytes written to it.
  EXPECT_EQ(entries(dir.path()), 0u);
}

// A clock-named file linked into place: a name already there is never replaced, the next
// value is taken, and no temporary name stays.
TEST(TempFile, CommitFirstFreeNeverReplaces) {
  testing::TempFolder dir;
  std::ofstream(dir.path() / "1000-a.vault") << "first";
  auto name = [&](std::int64_t ms) { return dir.path() / (std::to_string(ms) + "-a.vault"); };
  for (std::int64_t expected : {1001, 1002}) {
    auto temp = TempFile::create_beside(dir.path() / "store", 0600);
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->write_all(std::vector<std::uint8_t>{'x'}));
    // Starting at 1000, which is taken, the first commit lands on 1001 and the second on 1002,
    // returning the stamp it used, and each file keeps its 0600 mode.
    auto stamp = temp->commit_first_free(name, 1000);
    ASSERT_TRUE(stamp) << stamp.error();
    EXPECT_EQ(*stamp, expected);
    EXPECT_EQ(mode_of(name(expected)), 0600u);
  }
  EXPECT_EQ(slurp(name(1000)), "first");
  EXPECT_EQ(entries(dir.path()), 3u);
  // A failure leaves nothing behind either.
  {
    auto temp = TempFile::create_beside(dir.path() / "store", 0600);
    ASSERT_TRUE(temp);
    // A 300-byte name exceeds Linux's 255-byte limit for a name, so the link fails with the
    // ENAMETOOLONG text; the unchanged count shows the temporary was removed too.
    auto too_long = temp->commit_first_free(
        [&](std::int64_t) { return dir.path() / std::string(300, 'n'); }, 1);
    EXPECT_EQ(too_long ? "<linked>" : too_long.error(), "File name too long");
  }
  EXPECT_EQ(entries(dir.path()), 3u);
}

TEST(TempFile, AFolderThatCannotBeFlushedFailsTheCommit) {
  // A name made by a link is taken away again, so the caller's failure leaves no file it does
  // not know of (a vault set up without its recovery key shown); a renamed file stays whole.
  struct Case {
    const char* how;
    Replace replace;
    bool first_free;
    bool target_stays;
  };
  const Case cases[] = {
      {"rename", Replace::kAllowed, false, true},
      {"link, never replacing", Replace::kNever, false, false},
      {"link to the first free name", Replace::kNever, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    testing::TempFolder dir;
    const fs::path target = dir.path() / "vault.json";
    auto temp = TempFile::create_beside(target, 0600);
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->write_all(std::vector<std::uint8_t>{'n', 'e', 'u'}));
    // The flag is set only around the commit, so the setup write and the checks after it flush
    // normally.
    g_fail_folder_flush = true;
    Result<void> committed;
    if (c.first_free) {
      auto stamp = temp->commit_first_free([&](std::int64_t) { return target; }, 1);
      committed = stamp ? Result<void>{} : Result<void>(stamp.failure());
    } else {
      committed = temp->commit(target, c.replace);
    }
    g_fail_folder_flush = false;
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), std::strerror(EIO));
    // On rename the new file stays with "neu"; in the link cases the linked name is removed as
    // well, leaving an empty folder.
    EXPECT_EQ(fs::exists(target), c.target_stays);
    if (c.target_stays) {
      EXPECT_EQ(slurp(target), "neu");
    }
    EXPECT_EQ(entries(dir.path()), c.target_stays ? 1u : 0u) << "no temporary left";
  }
}

TEST(ClockFile, ClashTakesTheNextMillisecond) {
  testing::TempFolder dir;
  auto name = [](std::int64_t ms) { return std::to_string(ms) + "-a.vault"; };
  std::set<fs::path> paths;
  for (int i = 0; i < 3; ++i) {
    // Three creations at clock 1000 yield stamps 1000, 1001 and 1002 and three distinct paths.
    auto file = create_clock_named_file(dir.path(), name, 1000, 0600);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->stamp, 1000 + i);
    EXPECT_EQ(mode_of(file->path), 0600u);
    paths.insert(file->path);
  }
  EXPECT_EQ(paths.size(), 3u);
}

TEST(ClockFile, MissingFolderAnswersTheSystemText) {
  testing::TempFolder dir;
  auto file = create_clock_named_file(
      dir.path() / "nope", [](std::int64_t) { return "x"; }, 1, 0600);
  ASSERT_FALSE(file);
  // The error is the system's ENOENT text.
  EXPECT_EQ(file.error(), "No such file or directory");
}

TEST(Folders, EveryCreatedComponentGetsTheModeAskedFor) {
  testing::TempFolder dir;
  fs::path folder = dir.path() / "a" / "b";
  // Both the new intermediate folder "a" and "b" get 0700; a second call on the existing folder
  // succeeds, and a regular file at the path is refused.
  ASSERT_TRUE(create_folder(folder, 0700));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_TRUE(create_folder(folder, 0700));  // existing is fine
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(create_folder(dir.path() / "file", 0700));
}

TEST(Folders, PrivateFoldersThatExistAreTightenedOrRefused) {
  // Another program, a restore or an older version may have made the folder first.
  struct Case {
    const char* name;
    mode_t before;
    bool foreign;  // owned by another user
  };
  const Case cases[] = {
      {"0755 of ours", 0755, false}, {"0777 of ours", 0777, false},  {"0711 of ours", 0711, false},
      {"already 0700", 0700, false}, {"another user's", 0755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder dir;
    const fs::path folder = dir.path() / "audio";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.before), 0);
    if (c.foreign && (::geteuid() != 0 || ::chown(folder.c_str(), 65534, 65534) != 0)) {
      continue;  // only root can give a folder away
    }
    // Our own folders with looser modes end at 0700, while one owned by uid 65534 is refused with
    // the German message and left at its mode.
    auto made = create_folder(folder, 0700);
    if (c.foreign) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), "Der Ordner " + folder.string() +
                                  " gehört einem anderen Benutzer; Tavrino Lokal legt darin "
                                  "nichts ab.");
      EXPECT_EQ(mode_of(folder), c.before) << "left as it is";
    } else {
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(mode_of(folder), 0700u);
    }
  }
  // A folder outside the data folder (Downloads) keeps the mode its owner gave it.
  testing::TempFolder dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Called without a mode, create_folder leaves the existing 0755 as it is.
  ASSERT_TRUE(create_folder(dir.path()));
  EXPECT_EQ(mode_of(dir.path()), 0755u);
}

TEST(Folders, TreeIsMadePrivateWithoutFollowingLinks) {
  testing::TempFolder dir;
  testing::TempFolder outside;
  const fs::path data = dir.path() / "data";
  for (const fs::path& folder : {data, data / "audio", data / "models", data / "models" / "m"})
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(data / "vault.json") << "{}";
  ASSERT_EQ(::chmod((data / "vault.json").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(outside.path().c_str(), 0755), 0);
  fs::create_directory_symlink(outside.path(), data / "link");
  // Every real folder in the tree ends at 0700, the 0644 file is unchanged, and "link" is not
  // followed, so the outside folder stays 0755.
  ASSERT_TRUE(make_folder_tree_private(data));
  for (const fs::path& folder : {data, data / "audio", data / "models", data / "models" / "m"})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  EXPECT_EQ(mode_of(data / "vault.json"), 0644u) << "files are not folders";
  EXPECT_EQ(mode_of(outside.path()), 0755u) << "a link's target is not ours to change";
}

TEST(Folders, APrivateFolderThatIsALinkIsRefusedAndItsTargetLeftAlone) {
  // An "audio" link to a folder elsewhere: made private through the link, that folder would
  // then receive the recordings.
  struct Case {
    const char* name;
    bool target_exists;
    bool through_create;  // create_folder rather than make_folder_private
  };
  const Case cases[] = {
      {"link to a folder, made private", true, false},
      {"link to a folder, created", true, true},
      {"link to nothing, created", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder dir;
    testing::TempFolder outside;
    const fs::path target = outside.path() / "elsewhere";
    if (c.target_exists) {
      ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    }
    const fs::path link = dir.path() / "audio";
    fs::create_directory_symlink(target, link);
    // Both helpers refuse the link, whether it dangles or not, with the symlink message; nothing
    // is created where a dangling link points.
    auto made = c.through_create ? create_folder(link, 0700) : make_folder_private(link);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Der Ordner " + link.string() +
                                " ist ein symbolischer Link; Tavrino Lokal legt darin nichts ab.");
    if (c.target_exists) {
      EXPECT_EQ(mode_of(target), 0755u) << "the link's target is untouched";
    }
    EXPECT_EQ(fs::exists(target), c.target_exists) << "nothing made where the link points";
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

TEST(TestApp, DataFolderIsPrivate) {
  testing::TestApp app;
  auto data = app.app_data_folder();
  // The app's data folder must be 0700, and the engine folder must resolve to
  // binaries/linux/<architecture_word()> under the resource folder.
  ASSERT_TRUE(data);
  EXPECT_EQ(mode_of(*data), 0700u);
  EXPECT_EQ(app.engine_folder(),
            app.resource_folder() / "binaries" / "linux" / architecture_word());
}

}  // namespace
}  // namespace tavrino
