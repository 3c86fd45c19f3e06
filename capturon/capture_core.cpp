/*
 * Buffers flow through handle: each is measured for the meter, the first one of either source
 * fixes the origin, its source's file is created on that source's first buffer through the
 * injected factory, and it is written after any silence that brings the file to its target frame.
 * Errors land in failure_ and the buffer is dropped. finished_ makes every later handle return at
 * once.
 */
#include "capture_core.h"

#include <algorithm>

namespace capturon {

CaptureCore::CaptureCore(std::filesystem::path directory, SourceFileFactory open_file,
                         MeterWriter meter)
    : directory_(std::move(directory)),
      open_file_(std::move(open_file)),
      meter_(std::move(meter)) {}

void CaptureCore::handle(const SoundBuffer& buffer, double now) {
  // Empty or malformed buffers are dropped before they can set the origin or move the meter.
  if (finished_ || buffer.frames <= 0 || buffer.samples == nullptr || buffer.format.channels <= 0 ||
      buffer.format.sample_rate <= 0) {
    return;
  }
  const double level =
      buffer_level(buffer.samples, std::size_t(buffer.frames), std::size_t(buffer.format.channels));
  if (auto due = level_meter_.update(buffer.source, level, now)) meter_(level_text(*due));

  if (!origin_ns_) origin_ns_ = buffer.presentation_ns;

  auto& file = files_[std::size_t(buffer.source)];
  if (!file) {
    auto opened = open_file_(directory_ / file_name(buffer.source), buffer.format);
    // The slot stays empty, so the next buffer of this source tries to create the file again.
    if (!opened) {
      failure_ = source_file_error(display_name(buffer.source), opened.error());
      return;
    }
    file = std::move(opened.value());
  }
  if (auto error = align_and_write(*file, buffer)) {
    failure_ = source_file_error(display_name(buffer.source), *error);
  }
}

std::optional<CaptureError> CaptureCore::align_and_write(SourceFile& file,
                                                         const SoundBuffer& buffer) {
  const std::int64_t offset_ns = std::max<std::int64_t>(buffer.presentation_ns - *origin_ns_, 0);
  // Whole nanoseconds keep the frame target exact: 0.3 s at 48 kHz is 14,400 frames, not 14,399.
  const auto target = std::int64_t((__int128)offset_ns * buffer.format.sample_rate / 1'000'000'000);
  std::int64_t gap = target - file.frames();
  if (gap > 0) {
    const std::size_t needed =
        std::size_t(kSilencePieceFrames) * std::size_t(buffer.format.channels);
    if (silence_.size() < needed) silence_.assign(needed, 0.0f);
    // Example: a file at 4,000 frames with target 14,000 gets 4,096, 4,096 and 1,808 frames of
    // silence.
    while (gap > 0) {
      const std::int64_t piece = std::min(gap, kSilencePieceFrames);
      if (auto error = file.write(silence_.data(), piece)) return error;
      gap -= piece;
    }
  }
  return file.write(buffer.samples, buffer.frames);
}

void CaptureCore::record_failure(CaptureError error) { failure_ = std::move(error); }

std::optional<CaptureError> CaptureCore::finish() {
  if (failure_) return failure_;
  close_files();
  return std::nullopt;
}

void CaptureCore::close_files() {
  finished_ = true;
  // A failed finish leaves finished_ false and the files open; only this call closes them.
  for (auto& file : files_) file.reset();
}

}  // namespace capturon
