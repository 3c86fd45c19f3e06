#include "caf_file.h"

#include <sndfile.h>

namespace capturon {
namespace {

inline constexpr const char* kSndfileDomain = "libsndfile";

CaptureError sndfile_error(SNDFILE* file) {
  return CaptureError{kSndfileDomain, long(sf_error(file)), sf_strerror(file)};
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

class CafWriter : public SourceFile {
 public:
  explicit CafWriter(SndfileHandle file) : file_(std::move(file)) {}
  std::int64_t frames() const override { return frames_; }
  std::optional<CaptureError> write(const float* samples, std::int64_t frames) override {
    const sf_count_t written = sf_writef_float(file_.get(), samples, frames);
    if (written > 0) frames_ += written;
    if (written != frames) {
      CaptureError error = sndfile_error(file_.get());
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
    if (got < 0 || (got == 0 && frames > 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR)) return -1;
    return got;
  }

 private:
  SndfileHandle file_;
  SF_INFO info_;
};

}  // namespace

Expected<std::unique_ptr<SourceFile>> create_caf_file(const std::filesystem::path& path,
                                                      AudioFormat format) {
  SF_INFO info{};
  info.samplerate = format.sample_rate;
  info.channels = format.channels;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) return sndfile_error(nullptr);
  return std::unique_ptr<SourceFile>(std::make_unique<CafWriter>(std::move(file)));
}

Expected<std::unique_ptr<SourceReader>> SourceReader::open(const std::filesystem::path& path) {
  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return sndfile_error(nullptr);
  return std::unique_ptr<SourceReader>(std::make_unique<CafReader>(std::move(file), info));
}

}  // namespace capturon
