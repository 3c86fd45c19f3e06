#pragma once
// Files that must never be seen half-written: written under a temporary name in the target's
// folder, flushed to stable storage, then moved onto the final name by one rename.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"

namespace tavrino {

enum class Replace { kAllowed, kNever };

// Writes `bytes` to `target`. The temporary file is created with `mode` (before the umask) and
// removed again on every failure. With Replace::kNever an existing target is left alone, the
// call fails and `*target_existed` (when given) is set, so callers can answer their own text.
Result<void> write_file_atomically(const std::filesystem::path& target,
                                   std::span<const std::uint8_t> bytes, mode_t mode = 0666,
                                   Replace replace = Replace::kAllowed,
                                   bool* target_existed = nullptr);
inline Result<void> write_file_atomically(const std::filesystem::path& target,
                                          std::string_view text, mode_t mode = 0666,
                                          Replace replace = Replace::kAllowed,
                                          bool* target_existed = nullptr) {
  return write_file_atomically(target,
                               {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                               mode, replace, target_existed);
}

// A file that deletes itself unless committed; for writers that stream into the temporary.
class TempFile {
 public:
  // Creates a fresh, exclusively created file beside `target` (same folder, hidden name).
  static Result<TempFile> create_beside(const std::filesystem::path& target, mode_t mode = 0666);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  Result<void> write_all(std::span<const std::uint8_t> bytes);
  // fsync, close, rename onto `target` (or link without replacing), fsync the folder. A folder
  // that cannot be flushed fails the commit; a new name made by the link is then taken away
  // again, so a failure never leaves a file behind that its caller does not know of.
  Result<void> commit(const std::filesystem::path& target, Replace replace = Replace::kAllowed,
                      bool* target_existed = nullptr);
  // For clock-named files: fsync and close, then link onto target_for(start), or on a clash
  // target_for(start + 1) and so on, never replacing anything; the temporary name is removed.
  // Answers the value whose name was taken.
  Result<std::int64_t> commit_first_free(
      const std::function<std::filesystem::path(std::int64_t)>& target_for, std::int64_t start);
  // fsync and close (once), then give the file the name `target` unless something has it
  // (answers false, and the file stays for another name); the folder is flushed as by commit.
  Result<bool> commit_if_free(const std::filesystem::path& target);

 private:
  Result<void> finish_writing();
  TempFile(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Moves the complete, flushed file `file` onto `target` in the same folder unless something has
// that name (answers false then, `file` stays), and flushes the folder; a folder that cannot be
// flushed fails, and the new name is taken away again.
Result<bool> place_if_free(const std::filesystem::path& file, const std::filesystem::path& target);
// Moves the complete, flushed file `file` onto the first free name of target_for(start),
// target_for(start + 1), ... in the same folder, never replacing anything (not even a link or a
// folder), then flushes the folder. A folder that cannot be flushed fails, and the new name is
// taken away again. Answers the value whose name was taken.
Result<std::int64_t> place_first_free(
    const std::filesystem::path& file,
    const std::function<std::filesystem::path(std::int64_t)>& target_for, std::int64_t start);

// Writes every byte, retrying short writes and EINTR.
Result<void> write_all_fd(int fd, std::span<const std::uint8_t> bytes);
// Flushes a folder's entries (after a rename) to stable storage; fails with the system's text.
Result<void> sync_folder(const std::filesystem::path& folder);
// Removes what an interrupted write left under the temporary names of `target` (see
// TempFile::create_beside); nothing else in the folder is touched, links are removed as links.
void remove_stale_temporaries(const std::filesystem::path& target);
// Reads a whole file.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace tavrino
