/*
 * Writes and reads source files as 32-bit float CAF through libsndfile, and repairs the data
 * length of a CAF file whose writer stopped without closing it. create_caf_file wraps an open
 * handle in a CafWriter, which counts the frames actually written. SourceReader::open wraps one in
 * a CafReader, which answers format and length from the header as read at open. Both own their
 * handle, so the file closes when the object is destroyed. complete_caf_length works on raw bytes
 * with pread and pwrite and does not use libsndfile.
 */
#include "caf_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "working_folder.h"

namespace capturon {
namespace {

// Domain of the errors built from libsndfile's own code and text.
inline constexpr const char* kSndfileDomain = "libsndfile";

CaptureError sndfile_error(SNDFILE* file) {
  return CaptureError{kSndfileDomain, long(sf_error(file)), sf_strerror(file)};
}

// The sound library reports a failing system call only as text; the system's own error number,
// still set when the library returns, tells a full disk from anything else. `errno` must be 0
// before the call.
CaptureError failed_call_error(SNDFILE* file) {
  const int error_number = errno;
  if (sf_error(file) == SF_ERR_SYSTEM && error_number != 0) return system_error(error_number);
  return sndfile_error(file);
}

// sf_close runs when a handle is dropped, so destroying a writer or reader closes its file;
// CaptureCore::close_files does this by resetting its files.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

class CafWriter : public SourceFile {
 public:
  explicit CafWriter(SndfileHandle file) : file_(std::move(file)) {}
  std::int64_t frames() const override { return frames_; }
  std::optional<CaptureError> write(const float* samples, std::int64_t frames) override {
    // Cleared so that failed_call_error sees only an errno left by this write.
    errno = 0;
    const sf_count_t written = sf_writef_float(file_.get(), samples, frames);
    // Partial writes are counted too, so frames() matches what is in the file and
    // align_and_write's next gap starts from there.
    if (written > 0) frames_ += written;
    if (written != frames) {
      CaptureError error = failed_call_error(file_.get());
      // A short count with no library error still fails, as a system-kind error of the libsndfile
      // domain.
      if (error.code == SF_ERR_NO_ERROR)
        error = CaptureError{kSndfileDomain, SF_ERR_SYSTEM, "short write"};
      return error;
    }
    return std::nullopt;
  }

 private:
  SndfileHandle file_;
  std::int64_t frames_ = 0;
};

class CafReader : public SourceReader {
 public:
  CafReader(SndfileHandle file, SF_INFO info) : file_(std::move(file)), info_(info) {}
  AudioFormat format() const override { return AudioFormat{info_.samplerate, info_.channels}; }
  std::int64_t frames() const override { return info_.frames; }
  std::int64_t read(float* samples, std::int64_t frames) override {
    const sf_count_t got = sf_readf_float(file_.get(), samples, frames);
    // A zero count with no library error is the end of the data, and so is a request for zero
    // frames; only a negative count or a reported error gives -1.
    if (got < 0 || (got == 0 && frames > 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR)) return -1;
    return got;
  }

 private:
  SndfileHandle file_;
  SF_INFO info_;
};

// CAF numbers are big-endian.
std::uint64_t read_be(const std::uint8_t* bytes, int count) {
  // Example: bytes 00 00 10 00 with count 4 give 4096.
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Reads exactly count bytes at offset, retrying interrupted and partial reads; an error or end of
// file before then gives false.
bool read_at(int fd, std::uint8_t* bytes, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= std::size_t(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::optional<CaptureError> complete_caf_length(const std::filesystem::path& path) {
  // Opened read-write because the size field is patched in place; O_NOFOLLOW refuses a symbolic
  // link at the path.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return system_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return system_error(errno);
  std::array<std::uint8_t, 12> head{};
  // A file too short for the header, or not starting with "caff", is left untouched and reported
  // as no error.
  if (!read_at(fd, head.data(), 8, 0) || std::memcmp(head.data(), "caff", 4) != 0) {
    return std::nullopt;
  }
  // Chunks: a four-letter type and a 64-bit size, then the chunk's content.
  std::uint64_t bytes_per_frame = 0;
  // Each step needs a whole 12-byte chunk header before the end; the walk returns at the data
  // chunk, so chunks after it are never read.
  for (off_t at = 8; at + 12 <= end;) {
    if (!read_at(fd, head.data(), 12, at)) return std::nullopt;
    const std::string type(reinterpret_cast<const char*>(head.data()), 4);
    const std::uint64_t size = read_be(head.data() + 4, 8);
    if (type == "desc") {
      // Sample rate (8 bytes), format (4), flags (4), then the bytes per packet (4).
      std::array<std::uint8_t, 4> packet{};
      if (!read_at(fd, packet.data(), 4, at + 12 + 16)) return std::nullopt;
      // For uncompressed float, bytes per packet is bytes per frame; stereo float gives 8.
      bytes_per_frame = read_be(packet.data(), 4);
    } else if (type == "data") {
      // The content begins with a 32-bit edit count, counted in the chunk's size.
      const off_t content = at + 12 + 4;
      // Without a desc chunk before the data chunk the frame size is unknown, and the file is left
      // as it is.
      if (bytes_per_frame == 0 || content > end) return std::nullopt;
      // Example: stereo float (8 bytes per frame) with 1,003 bytes after the edit count gives
      // whole 1,000 and wanted 1,004; the trailing partial frame is not counted.
      const std::uint64_t whole = std::uint64_t(end - content) / bytes_per_frame * bytes_per_frame;
      const std::uint64_t wanted = whole + 4;
      if (size == wanted) return std::nullopt;
      std::array<std::uint8_t, 8> bytes{};
      for (int i = 0; i < 8; ++i) bytes[std::size_t(i)] = std::uint8_t(wanted >> (56 - 8 * i));
      // at + 4 is the chunk's 64-bit size field, right after its four-letter type; the bytes are
      // written most significant first, as read_be reads them.
      if (::pwrite(fd, bytes.data(), bytes.size(), at + 4) != off_t(bytes.size()))
        return system_error(errno);
      // Makes the corrected size durable before the file is read.
      if (::fsync(fd) != 0) return system_error(errno);
      return std::nullopt;
    }
    // A size beyond the file's length would jump past its end; the walk stops without error.
    if (size > std::uint64_t(end)) return std::nullopt;
    at += 12 + off_t(size);
  }
  return std::nullopt;
}

Expected<std::unique_ptr<SourceFile>> create_caf_file(const std::filesystem::path& path,
                                                      AudioFormat format) {
  SF_INFO info{};
  info.samplerate = format.sample_rate;
  info.channels = format.channels;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  errno = 0;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  // With a null handle, sf_error reports the failure of the last open.
  if (!file) return failed_call_error(nullptr);
  return std::unique_ptr<SourceFile>(std::make_unique<CafWriter>(std::move(file)));
}

Expected<std::unique_ptr<SourceReader>> SourceReader::open(const std::filesystem::path& path) {
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return sndfile_error(nullptr);
  return std::unique_ptr<SourceReader>(std::make_unique<CafReader>(std::move(file), info));
}

}  // namespace capturon
