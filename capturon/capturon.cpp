#include "capturon.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>

#include "bundle_info.h"
#include "caf_file.h"
#include "capture_core.h"
#include "pulse_loop.h"
#include "session_export.h"
#include "sound_source.h"
#include "working_folder.h"

namespace capturon {
namespace {

constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
// 100 ms per delivered buffer: each buffer wakes the program, so fewer and larger ones keep it
// cheap; the meter is refreshed at most this often anyway, and the stamps come from the frame
// count, so alignment does not depend on the buffer size.
constexpr pa_usec_t kFragmentUsec = 100000;

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

CaptureError pulse_error(int code) {
  return CaptureError{"pulseaudio", long(code), pa_strerror(code)};
}

}  // namespace

struct Capturon::Impl {
  // One record stream; its buffers are stamped from its frame count, anchored once on the
  // server's latency, so the stamps neither jitter with scheduling nor drift from the audio.
  struct Source {
    Impl* owner = nullptr;
    SoundSource source = SoundSource::kSystem;
    pa_stream* stream = nullptr;
    bool anchored = false;
    std::int64_t anchor_ns = 0;
    std::int64_t frames = 0;
  };

  explicit Impl(std::filesystem::path dir)
      : directory(dir),
        core(dir, create_caf_file, [dir](const std::string& text) { write_level(dir, text); }) {
    sources[0].owner = sources[1].owner = this;
    sources[0].source = SoundSource::kSystem;
    sources[1].source = SoundSource::kMicrophone;
    if (::pipe2(failed_pipe, O_CLOEXEC | O_NONBLOCK) != 0) failed_pipe[0] = failed_pipe[1] = -1;
  }

  ~Impl() {
    close_failed_pipe();
    if (!started) return;
    loop.lock();
    for (auto& s : sources) {
      if (s.stream) {
        pa_stream_set_state_callback(s.stream, nullptr, nullptr);
        pa_stream_set_read_callback(s.stream, nullptr, nullptr);
        if (pa_stream_get_state(s.stream) == PA_STREAM_READY) pa_stream_disconnect(s.stream);
        pa_stream_unref(s.stream);
        s.stream = nullptr;
      }
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    loop.unlock();
    loop.stop();
  }

  std::optional<CaptureError> start();
  std::optional<CaptureError> connect_context();
  std::optional<CaptureError> find_devices(std::string& monitor, std::string& microphone);
  std::optional<CaptureError> connect_stream(Source& source, const std::string& device);
  std::optional<CaptureError> end_capture();
  bool wait_for(pa_operation* operation);

  static void on_context_state(pa_context* c, void* self);
  static void on_stream_state(pa_stream* s, void* source);
  static void on_read(pa_stream* s, std::size_t bytes, void* source);
  // `last`: the capture ends, nothing more will arrive.
  void read_available(Source& source, bool last = false);
  bool anchor(Source& source, bool last);
  // Under the loop's lock: a failure recorded while capturing ends the capture; the main thread
  // hears of it through the pipe.
  void record_failure(CaptureError error);
  void announce_failure();
  void close_failed_pipe() {
    for (int& fd : failed_pipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  std::filesystem::path directory;
  CaptureCore core;
  PulseLoop loop;
  bool started = false;  // the loop's thread runs
  pa_context* context = nullptr;
  std::array<Source, 2> sources;
  bool capturing = false;
  int failed_pipe[2] = {-1, -1};
  bool failure_announced = false;
};

void Capturon::Impl::record_failure(CaptureError error) {
  core.record_failure(std::move(error));
  announce_failure();
}

void Capturon::Impl::announce_failure() {
  if (failure_announced || !core.failure() || failed_pipe[1] < 0) return;
  failure_announced = true;
  const char byte = 1;
  while (::write(failed_pipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

// Once the connection broke, every stream fails with it; the server's going away is the cause.
static CaptureError capture_failure(const CaptureError& cause, SoundSource source) {
  if (cause.code == PA_ERR_CONNECTIONTERMINATED) return server_gone_error(cause);
  return buffer_error(display_name(source), cause);
}

void Capturon::Impl::on_context_state(pa_context* c, void* self) {
  auto* impl = static_cast<Impl*>(self);
  const pa_context_state_t state = pa_context_get_state(c);
  if (impl->capturing && state == PA_CONTEXT_FAILED) {
    impl->record_failure(server_gone_error(pulse_error(pa_context_errno(c))));
  }
  impl->loop.signal();
}

void Capturon::Impl::on_stream_state(pa_stream* s, void* source) {
  auto* src = static_cast<Source*>(source);
  if (src->owner->capturing && pa_stream_get_state(s) == PA_STREAM_FAILED) {
    src->owner->record_failure(
        capture_failure(pulse_error(pa_context_errno(src->owner->context)), src->source));
  }
  src->owner->loop.signal();
}

void Capturon::Impl::on_read(pa_stream*, std::size_t, void* source) {
  auto* src = static_cast<Source*>(source);
  src->owner->read_available(*src);
}

void Capturon::Impl::read_available(Source& src, bool last) {
  constexpr std::size_t kFrameBytes = sizeof(float) * kChannels;
  if (!src.anchored && !anchor(src, last)) return;
  while (pa_stream_readable_size(src.stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(src.stream, &data, &bytes) < 0) {
      record_failure(capture_failure(pulse_error(pa_context_errno(context)), src.source));
      return;
    }
    if (bytes == 0) return;
    const auto frames = std::int64_t(bytes / kFrameBytes);
    // Rounded up to whole nanoseconds, so that turning the stamp back into frames gives this
    // frame again and not the one before.
    const std::int64_t stamp =
        src.anchor_ns + (src.frames * 1'000'000'000 + kSampleRate - 1) / kSampleRate;
    // A hole (no data) still advances the count, so the next buffer lands at its true time and
    // the gap becomes silence.
    if (data != nullptr) {
      core.handle(SoundBuffer{src.source, static_cast<const float*>(data), frames,
                              AudioFormat{kSampleRate, kChannels}, stamp},
                  double(monotonic_ns()) / 1e9);
      announce_failure();
    }
    src.frames += frames;
    pa_stream_drop(src.stream);
  }
}

bool Capturon::Impl::anchor(Source& src, bool last) {
  // The stream's latency reaches from the first unread frame, here the very first, to now. It is
  // known once the server answered the first timing request (sent by itself at connection);
  // until then the sound waits in the stream. Only when it cannot wait any longer (the end of
  // the capture, or a second of sound piling up) the age of the data waiting is taken instead,
  // which is the least it can be.
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(src.stream, &latency, &negative) < 0) {
    const pa_usec_t waiting = pa_bytes_to_usec(pa_stream_readable_size(src.stream),
                                               pa_stream_get_sample_spec(src.stream));
    if (!last && waiting < 1'000'000) return false;
    latency = waiting;
    negative = 0;
  }
  const std::int64_t latency_ns = std::int64_t(latency) * 1000;
  src.anchor_ns = monotonic_ns() + (negative ? latency_ns : -latency_ns);
  src.anchored = true;
  return true;
}

bool Capturon::Impl::wait_for(pa_operation* operation) {
  if (!operation) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) loop.wait();
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

std::optional<CaptureError> Capturon::Impl::connect_context() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, kDisplayName);
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, kApplicationId);
  context = pa_context_new_with_proplist(loop.api(), kDisplayName, properties);
  pa_proplist_free(properties);
  if (!context) return pulse_error(PA_ERR_INTERNAL);
  pa_context_set_state_callback(context, on_context_state, this);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return pulse_error(pa_context_errno(context));
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) return std::nullopt;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      const int code = pa_context_errno(context);
      if (code == PA_ERR_ACCESS) return microphone_access_error();
      return pulse_error(code);
    }
    loop.wait();
  }
}

std::optional<CaptureError> Capturon::Impl::find_devices(std::string& monitor,
                                                         std::string& microphone) {
  struct Lookup {
    PulseLoop* loop;
    std::string default_sink, default_source, monitor_source;
    bool source_found = false, source_is_monitor = false, sink_found = false;
  } lookup{&loop, {}, {}, {}};

  auto on_server = [](pa_context*, const pa_server_info* info, void* data) {
    auto* l = static_cast<Lookup*>(data);
    if (info && info->default_sink_name) l->default_sink = info->default_sink_name;
    if (info && info->default_source_name) l->default_source = info->default_source_name;
    l->loop->signal();
  };
  if (!wait_for(pa_context_get_server_info(context, on_server, &lookup))) {
    return pulse_error(pa_context_errno(context));
  }

  auto on_source = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* l = static_cast<Lookup*>(data);
    if (eol == 0 && info) {
      l->source_found = true;
      l->source_is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    l->loop->signal();
  };
  // A monitor as default input would record the system sound twice and no voice.
  if (lookup.default_source.empty() ||
      !wait_for(pa_context_get_source_info_by_name(context, lookup.default_source.c_str(),
                                                   on_source, &lookup)) ||
      !lookup.source_found || lookup.source_is_monitor) {
    return microphone_access_error();
  }

  auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* l = static_cast<Lookup*>(data);
    if (eol == 0 && info && info->monitor_source_name) {
      l->sink_found = true;
      l->monitor_source = info->monitor_source_name;
    }
    l->loop->signal();
  };
  if (lookup.default_sink.empty() ||
      !wait_for(pa_context_get_sink_info_by_name(context, lookup.default_sink.c_str(), on_sink,
                                                 &lookup)) ||
      !lookup.sink_found || lookup.monitor_source.empty()) {
    return no_system_audio_error();
  }
  monitor = lookup.monitor_source;
  microphone = lookup.default_source;
  return std::nullopt;
}

std::optional<CaptureError> Capturon::Impl::connect_stream(Source& src, const std::string& device) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  src.stream = pa_stream_new(context, src.source == SoundSource::kSystem ? "Systemton" : "Mikrofon",
                             &spec, &map);
  if (!src.stream) return pulse_error(pa_context_errno(context));
  pa_stream_set_state_callback(src.stream, on_stream_state, &src);
  pa_stream_set_read_callback(src.stream, on_read, &src);
  pa_buffer_attr attributes{};
  attributes.maxlength = std::uint32_t(-1);
  attributes.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUsec, &spec));
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_INTERPOLATE_TIMING);
  if (pa_stream_connect_record(src.stream, device.c_str(), &attributes, flags) < 0) {
    return pulse_error(pa_context_errno(context));
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(src.stream);
    if (state == PA_STREAM_READY) return std::nullopt;
    if (!PA_STREAM_IS_GOOD(state)) {
      const int code = pa_context_errno(context);
      if (code == PA_ERR_ACCESS && src.source == SoundSource::kMicrophone) {
        return microphone_access_error();
      }
      return pulse_error(code);
    }
    loop.wait();
  }
}

std::optional<CaptureError> Capturon::Impl::start() {
  if (!loop.start()) return pulse_error(PA_ERR_INTERNAL);
  started = true;
  loop.lock();
  std::string monitor, microphone;
  std::optional<CaptureError> error = connect_context();
  if (!error) error = find_devices(monitor, microphone);
  if (!error) error = connect_stream(sources[0], monitor);
  if (!error) error = connect_stream(sources[1], microphone);
  if (!error) {
    capturing = true;
    loop.set_batching(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(kFragmentUsec)));
  }
  loop.unlock();
  if (error) return error;
  return write_ready(directory);
}

std::optional<CaptureError> Capturon::Impl::end_capture() {
  std::optional<CaptureError> error;
  for (auto& src : sources) {
    // What the server already delivered belongs to the recording: take it before hanging up.
    if (src.stream && pa_stream_get_state(src.stream) == PA_STREAM_READY) read_available(src, true);
    if (src.stream) pa_stream_set_read_callback(src.stream, nullptr, nullptr);
    if (src.stream && pa_stream_get_state(src.stream) == PA_STREAM_READY &&
        pa_stream_disconnect(src.stream) < 0 && !error) {
      error = pulse_error(pa_context_errno(context));
    }
  }
  capturing = false;
  return error;
}

Capturon::Capturon(std::filesystem::path directory)
    : impl_(std::make_unique<Impl>(std::move(directory))) {}

Capturon::~Capturon() = default;

std::optional<CaptureError> Capturon::start() { return impl_->start(); }

std::optional<CaptureError> Capturon::stop() {
  std::optional<CaptureError> error;
  if (impl_->started) {
    impl_->loop.lock();
    // Under the loop's lock no buffer is being handled, and every one delivered before has been.
    error = impl_->end_capture();
    if (!error) error = impl_->core.finish();
    impl_->loop.unlock();
  } else {
    error = impl_->core.finish();
  }
  if (error) return error;
  return export_session(impl_->directory);
}

int Capturon::failed_fd() const { return impl_->failed_pipe[0]; }

CaptureError Capturon::end_after_failure() {
  impl_->loop.lock();
  // The streams may be gone with the server; what can still be taken is kept, and a further
  // failure while hanging up says nothing new.
  (void)impl_->end_capture();
  impl_->core.close_files();
  CaptureError error = impl_->core.failure().value_or(pulse_error(PA_ERR_UNKNOWN));
  impl_->loop.unlock();
  return error;
}

std::optional<CaptureError> Capturon::stop_without_export() {
  if (!impl_->started) return std::nullopt;
  impl_->loop.lock();
  std::optional<CaptureError> error = impl_->end_capture();
  impl_->loop.unlock();
  return error;
}

}  // namespace capturon
