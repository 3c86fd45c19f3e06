/*
 * Writes files so that a reader finds either the old content or the whole new one. The bytes go to
 * a hidden temporary file beside the target. That file is flushed and then given the target's name
 * by rename or link, and the folder is flushed as well. TempFile owns the temporary name and
 * unlinks it in its destructor unless a commit marked it placed. Placement can replace the target,
 * refuse to replace it, or try successive numbered names until one is free. Leftover temporaries
 * can be removed later by their exact name pattern.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tavrino {
namespace fs = std::filesystem;

namespace {
std::string errno_text(int err) { return std::strerror(err); }

// Answers "." for a bare file name, so that the folder flush never opens an empty path.
fs::path folder_of(const fs::path& file) {
  return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// Gives twelve hex digits from the low 48 bits of one draw, lowest digit first; each thread seeds
// its own generator once.
std::string random_suffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string s;
  auto v = gen();
  for (int i = 0; i < 12; ++i, v >>= 4) s.push_back(digits[v & 15]);
  return s;
}
}  // namespace

// Loops because a write may take only part of the bytes; an interrupted call is retried, and any
// other error answers its errno text.
Result<void> write_all_fd(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Flushing the folder makes a rename or link in it durable; a failed open and a failed fsync both
// report errno.
Result<void> sync_folder(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) return fail(errno_text(errno));
  return {};
}

// Reads until end of file instead of trusting fstat, whose size only sets the reservation, so a
// file that changes size meanwhile is still read to its end.
Result<std::vector<std::uint8_t>> read_file_bytes(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(errno_text(errno));
  std::vector<std::uint8_t> out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Result<TempFile> TempFile::create_beside(const fs::path& target, mode_t mode) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Makes 16 tries, each with a fresh suffix and opened with O_EXCL so an existing file is never
  // taken over; only a name clash retries, and any other error answers at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate =
        folder / ("." + target.filename().string() + "." + random_suffix() + ".tmp");
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile(candidate, UniqueFd(fd));
    if (errno != EEXIST) return fail(errno_text(errno));
  }
  return fail(errno_text(EEXIST));
}

// The moved-from object is marked committed so that its destructor leaves alone the name now owned
// here.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), committed_(other.committed_) {
  other.committed_ = true;
}

TempFile::~TempFile() {
  fd_.reset();
  if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<void> TempFile::write_all(std::span<const std::uint8_t> bytes) {
  return write_all_fd(fd_.get(), bytes);
}

// fsync comes before naming, so the target never names unflushed data; with Replace::kNever an
// EEXIST clash sets target_existed.
Result<void> TempFile::commit(const fs::path& target, Replace replace, bool* target_existed) {
  if (target_existed) *target_existed = false;
  if (::fsync(fd_.get()) != 0) return fail(errno_text(errno));
  if (::close(fd_.release()) != 0) return fail(errno_text(errno));
  if (replace == Replace::kNever) {
    // link() never replaces an existing name; the temporary name is removed afterwards.
    if (::link(path_.c_str(), target.c_str()) != 0) {
      int err = errno;
      if (err == EEXIST && target_existed) *target_existed = true;
      return fail(errno_text(err));
    }
    ::unlink(path_.c_str());
    committed_ = true;
    // When the folder flush fails, the target name made by link is removed again, so the failed
    // call leaves no target behind.
    if (auto flushed = sync_folder(folder_of(target)); !flushed) {
      ::unlink(target.c_str());
      return flushed;
    }
    return {};
  }
  // rename replaces an existing target in one step.
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
  committed_ = true;
  return sync_folder(folder_of(target));
}

// After the descriptor is closed, later calls do nothing, so commits may call this more than once.
Result<void> TempFile::finish_writing() {
  if (!fd_.valid()) return {};
  if (::fsync(fd_.get()) != 0) return fail(errno_text(errno));
  if (::close(fd_.release()) != 0) return fail(errno_text(errno));
  return {};
}

Result<std::int64_t> TempFile::commit_first_free(
    const std::function<fs::path(std::int64_t)>& target_for, std::int64_t start) {
  if (auto finished = finish_writing(); !finished) return finished.failure();
  auto placed = place_first_free(path_, target_for, start);
  // Once placed the temporary name is gone, also when the folder's flush then failed.
  if (placed || !fs::exists(path_)) committed_ = true;
  return placed;
}

// Answers false when the target exists; the temporary then stays until the destructor removes it.
Result<bool> TempFile::commit_if_free(const fs::path& target) {
  if (auto finished = finish_writing(); !finished) return finished.failure();
  auto placed = place_if_free(path_, target);
  if ((placed && *placed) || !fs::exists(path_)) committed_ = true;
  return placed;
}

// EINVAL or ENOSYS mean that renameat2 cannot refuse here, and the link fallback keeps the same
// refusal. For example, a taken target answers false and leaves the file untouched.
Result<bool> place_if_free(const fs::path& file, const fs::path& target) {
  // A rename that refuses to replace; where the file system cannot refuse, a link, which never
  // replaces, and the old name removed.
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return fail(errno_text(errno));
    if (::link(file.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return false;
      return fail(errno_text(errno));
    }
    ::unlink(file.c_str());
  }
  if (auto flushed = sync_folder(folder_of(target)); !flushed) {
    ::unlink(target.c_str());
    return flushed.failure();
  }
  return true;
}

Result<std::int64_t> place_first_free(const fs::path& file,
                                      const std::function<fs::path(std::int64_t)>& target_for,
                                      std::int64_t start) {
  // Bounded: a folder with a million clashing names is broken, not busy.
  for (std::int64_t value = start; value < start + 1'000'000; ++value) {
    auto placed = place_if_free(file, target_for(value));
    if (!placed) return placed.failure();
    if (*placed) return value;
  }
  return fail(errno_text(EEXIST));
}

// Unlinks only names shaped like create_beside's: a dot, the target name, a dot, twelve lowercase
// hex digits and ".tmp". Directories are skipped, and failures are ignored.
void remove_stale_temporaries(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string prefix = "." + target.filename().string() + ".";
  constexpr std::string_view kEnding = ".tmp";
  constexpr std::size_t kSuffixDigits = 12;  // random_suffix()
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kSuffixDigits + kEnding.size() ||
        !name.starts_with(prefix) || !name.ends_with(kEnding))
      continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size(), kSuffixDigits);
    if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    if (it->symlink_status(ec).type() == fs::file_type::directory) continue;
    ::unlink(it->path().c_str());
  }
}

// On any failure before commit, the temporary is unlinked by TempFile's destructor.
Result<void> write_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                                   mode_t mode, Replace replace, bool* target_existed) {
  auto temp = TempFile::create_beside(target, mode);
  if (!temp) return temp.failure();
  if (auto written = temp->write_all(bytes); !written) return written;
  return temp->commit(target, replace, target_existed);
}

}  // namespace tavrino
