#pragma once
// The recorder: the system sound (monitor of the default output) and the microphone (the
// default input) captured from the sound server as two streams, handed to the capture core
// for levels and aligned source files, and mixed into "session.m4a" at the stop.

#include <filesystem>
#include <memory>
#include <optional>

#include "capture_error.h"

namespace capturon {

class Capturon {
 public:
  explicit Capturon(std::filesystem::path directory);
  ~Capturon();
  Capturon(const Capturon&) = delete;
  Capturon& operator=(const Capturon&) = delete;

  // Connects to the sound server, starts both streams and writes "ready".
  // Code 1 when there is no usable microphone (none, a monitor, or access refused), code 2 when
  // there is no default output; the sound server's own errors pass through.
  std::optional<CaptureError> start();
  // Ends the capture; raises a failure recorded while capturing, else closes the source files
  // and exports "session.m4a".
  std::optional<CaptureError> stop();
  // Ends the capture and keeps the source files as they are, without export.
  std::optional<CaptureError> stop_without_export();

  // Readable once the capture cannot go on (the sound server went away, a source file cannot
  // be written); -1 when the recorder could not be set up.
  int failed_fd() const;
  // After failed_fd() became readable: ends the capture, closes the source files with what
  // they hold, and answers why it could not go on.
  CaptureError end_after_failure();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace capturon
