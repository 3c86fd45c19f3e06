#pragma once
// The recorder's core, free of any sound server: levels and the meter, the common origin of
// both sources, and the aligned source files. Every call happens on one thread (the sound
// server's callback thread, or a test), so nothing here locks.
//
// Alignment: frame k of each source file lies k / sample rate seconds after the origin, the
// presentation time of the first buffer of either source. A late start or a delivery gap is
// filled with silence in pieces of at most 4,096 frames; a buffer that arrives when its file is
// already at or past its target is appended unchanged; nothing is trimmed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_error.h"
#include "level_meter.h"
#include "sound_source.h"

namespace capturon {

struct AudioFormat {
  int sample_rate = 48000;
  int channels = 2;
};

// A source file open for writing interleaved float frames.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  virtual std::int64_t frames() const = 0;
  // Nothing on success.
  virtual std::optional<CaptureError> write(const float* samples, std::int64_t frames) = 0;
};

using SourceFileFactory = std::function<Expected<std::unique_ptr<SourceFile>>(
    const std::filesystem::path& path, AudioFormat format)>;
// Writes the meter's text; failures are the writer's to ignore.
using MeterWriter = std::function<void(const std::string& text)>;

struct SoundBuffer {
  SoundSource source = SoundSource::kSystem;
  const float* samples = nullptr;  // interleaved
  std::int64_t frames = 0;
  AudioFormat format;
  std::int64_t presentation_ns = 0;  // on the same clock for both sources
};

class CaptureCore {
 public:
  static constexpr std::int64_t kSilencePieceFrames = 4096;

  CaptureCore(std::filesystem::path directory, SourceFileFactory open_file, MeterWriter meter);

  // Handles one delivered buffer; `now` is seconds of a monotonic clock. A file that cannot be
  // created or written records a failure and drops the buffer; ending the capture on it is the
  // caller's decision.
  void handle(const SoundBuffer& buffer, double now);
  // Replaces any earlier failure (a stream that stopped by itself, for example).
  void record_failure(CaptureError error);
  // The end of capture: the recorded failure if there is one, else closes both source files.
  // Buffers handled afterwards are dropped, so a late one cannot recreate a closed file.
  std::optional<CaptureError> finish();
  // The end of a capture that failed: closes both source files as far as they got, so that
  // what was recorded stays readable. Later buffers are dropped as after finish().
  void close_files();

  const std::optional<CaptureError>& failure() const { return failure_; }
  bool has_file(SoundSource source) const { return files_[std::size_t(source)] != nullptr; }

 private:
  std::optional<CaptureError> align_and_write(SourceFile& file, const SoundBuffer& buffer);

  std::filesystem::path directory_;
  SourceFileFactory open_file_;
  MeterWriter meter_;
  std::array<std::unique_ptr<SourceFile>, 2> files_;
  std::optional<std::int64_t> origin_ns_;
  std::optional<CaptureError> failure_;
  bool finished_ = false;
  LevelMeter level_meter_;
  std::vector<float>
      silence_;  // one reused piece, zeroed, grown to 4,096 frames of the widest format
};

}  // namespace capturon
