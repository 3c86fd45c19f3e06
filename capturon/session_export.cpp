#include "session_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "caf_file.h"
#include "sound_source.h"

namespace capturon {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr std::int64_t kBitRate = 128000;
constexpr float kSourceGain = 0.5f;

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FormatContextFree {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// Full scale, and silence for what is not a number: the encoder takes anything else badly (a
// sample of 1e9 stalls it, an infinity fails it).
inline float limited(float sample) {
  if (!std::isfinite(sample)) return 0.0f;
  return std::clamp(sample, -1.0f, 1.0f);
}

// The recorder's own format passes straight through (`converter` stays empty); any other is
// converted on the way. False when no converter can be made for it.
bool make_converter(AudioFormat format, std::unique_ptr<SwrContext, SwrFree>& converter) {
  if (format.sample_rate == kOutputRate && format.channels == kOutputChannels) return true;
  AVChannelLayout in_layout, out_layout;
  av_channel_layout_default(&in_layout, format.channels);
  av_channel_layout_default(&out_layout, kOutputChannels);
  SwrContext* swr = nullptr;
  const int rc = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, kOutputRate, &in_layout,
                                     AV_SAMPLE_FMT_FLT, format.sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  converter.reset(swr);
  return rc >= 0 && swr_init(swr) >= 0;
}

// One source as 48 kHz stereo interleaved float, read in large blocks and handed out in
// whatever amounts the encoder asks for.
class SourceStream {
 public:
  static constexpr std::size_t kBlockFrames = 16384;

  // `converter` is null for a source already in the output format.
  SourceStream(std::unique_ptr<SourceReader> reader, std::unique_ptr<SwrContext, SwrFree> converter)
      : reader_(std::move(reader)), swr_(std::move(converter)) {}

  std::size_t pending() const { return (end_ - begin_) / kOutputChannels; }

  // Reads until `wanted` frames are pending or the source has ended; false on a read failure.
  bool fill(std::size_t wanted) {
    while (!ended_ && pending() < wanted) {
      if (begin_ > 0) {
        std::copy(frames_.begin() + std::ptrdiff_t(begin_), frames_.begin() + std::ptrdiff_t(end_),
                  frames_.begin());
        end_ -= begin_;
        begin_ = 0;
      }
      if (!(swr_ ? convert_block() : read_block())) return false;
    }
    return true;
  }

  // Adds up to `frames` pending frames at half gain onto the planes of `mix`; answers how many
  // it had.
  std::size_t mix_into(std::array<float*, 2> mix, std::size_t frames) {
    const std::size_t count = std::min(frames, pending());
    const float* source = frames_.data() + begin_;
    float* left = mix[0];
    float* right = mix[1];
    for (std::size_t i = 0; i < count; ++i) {
      left[i] += kSourceGain * limited(source[2 * i]);
      right[i] += kSourceGain * limited(source[2 * i + 1]);
    }
    begin_ += count * kOutputChannels;
    return count;
  }

 private:
  bool read_block() {
    frames_.resize(end_ + kBlockFrames * kOutputChannels);
    const std::int64_t got = reader_->read(frames_.data() + end_, std::int64_t(kBlockFrames));
    if (got < 0) return false;
    end_ += std::size_t(got) * kOutputChannels;
    frames_.resize(end_);
    ended_ = got == 0;
    return true;
  }

  bool convert_block() {
    const int channels = reader_->format().channels;
    input_.resize(kBlockFrames * std::size_t(channels));
    const std::int64_t got = reader_->read(input_.data(), std::int64_t(kBlockFrames));
    if (got < 0) return false;
    // A wild sample would ring through the converter's filter into its neighbours.
    for (std::size_t i = 0; i < std::size_t(got) * std::size_t(channels); ++i)
      input_[i] = limited(input_[i]);
    const std::uint8_t* input[1] = {reinterpret_cast<const std::uint8_t*>(input_.data())};
    // At the end the converter is flushed of what it still holds.
    const int capacity = swr_get_out_samples(swr_.get(), int(got)) + 64;
    if (capacity < 0) return false;
    frames_.resize(end_ + std::size_t(capacity) * kOutputChannels);
    std::uint8_t* output[1] = {reinterpret_cast<std::uint8_t*>(frames_.data() + end_)};
    const int converted = got > 0 ? swr_convert(swr_.get(), output, capacity, input, int(got))
                                  : swr_convert(swr_.get(), output, capacity, nullptr, 0);
    if (converted < 0) return false;
    end_ += std::size_t(converted) * kOutputChannels;
    frames_.resize(end_);
    ended_ = got == 0;
    return true;
  }

  std::unique_ptr<SourceReader> reader_;
  std::unique_ptr<SwrContext, SwrFree> swr_;
  std::vector<float> input_;   // a block as read, for the converter
  std::vector<float> frames_;  // interleaved stereo; [begin_, end_) not yet mixed
  std::size_t begin_ = 0, end_ = 0;
  bool ended_ = false;
};

// The AAC encoder and the M4A muxer writing to `path`.
class M4aWriter {
 public:
  std::optional<CaptureError> open(const fs::path& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVFormatContext* raw_format = nullptr;
    if (!codec || avformat_alloc_output_context2(&raw_format, nullptr, "ipod", path.c_str()) < 0) {
      return export_not_started_error();
    }
    format_.reset(raw_format);
    encoder_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!encoder_ || !frame_ || !packet_) return export_not_started_error();
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = kOutputRate;
    encoder_->bit_rate = kBitRate;
    encoder_->time_base = AVRational{1, kOutputRate};
    av_channel_layout_default(&encoder_->ch_layout, kOutputChannels);
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder's fast coder: the main program waits for the stop, and the default search
    // coder takes about twice as long for a difference nobody hears in speech.
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(encoder_.get(), codec, &settings);
    av_dict_free(&settings);
    if (opened < 0) return export_not_started_error();
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0) {
      return export_not_started_error();
    }
    stream_->time_base = encoder_->time_base;
    if (noted(avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return export_not_started_error();
    if (noted(avformat_write_header(format_.get(), nullptr)) < 0) return export_failed_error();
    return std::nullopt;
  }

  std::size_t frame_size() const {
    return encoder_->frame_size > 0 ? std::size_t(encoder_->frame_size) : 1024;
  }

  // A zeroed frame of `frames` frames to mix into.
  std::optional<std::array<float*, 2>> next_frame(std::size_t frames) {
    av_frame_unref(frame_.get());
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = kOutputRate;
    frame_->nb_samples = int(frames);
    if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_.get(), 0) < 0) {
      return std::nullopt;
    }
    std::array<float*, 2> planes{reinterpret_cast<float*>(frame_->data[0]),
                                 reinterpret_cast<float*>(frame_->data[1])};
    for (float* plane : planes) std::fill(plane, plane + frames, 0.0f);
    return planes;
  }

  bool encode_frame() {
    frame_->pts = next_pts_;
    next_pts_ += frame_->nb_samples;
    return send(frame_.get());
  }

  bool finish() {
    if (!send(nullptr) || noted(av_write_trailer(format_.get())) != 0) return false;
    // Written data may wait in the buffer; its failure shows only once it is flushed.
    avio_flush(format_->pb);
    return noted(format_->pb->error) == 0 && close();
  }

  // Whether writing failed because the disk (or the user's quota) is full.
  bool disk_full() const {
    int error = failure_;
    if (format_ && format_->pb && format_->pb->error < 0) error = format_->pb->error;
    return error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT);
  }

 private:
  bool send(AVFrame* frame) {
    if (avcodec_send_frame(encoder_.get(), frame) < 0) return false;
    for (;;) {
      const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return false;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      if (noted(av_interleaved_write_frame(format_.get(), packet_.get())) < 0) return false;
    }
  }

  bool close() { return noted(avio_closep(&format_->pb)) == 0; }

  // Keeps the first failure of a write, so the cause can be named.
  int noted(int rc) {
    if (rc < 0 && failure_ == 0) failure_ = rc;
    return rc;
  }

  std::unique_ptr<AVFormatContext, FormatContextFree> format_;
  std::unique_ptr<AVCodecContext, CodecContextFree> encoder_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  AVStream* stream_ = nullptr;
  std::int64_t next_pts_ = 0;
  int failure_ = 0;
};

std::optional<CaptureError> mix_and_encode(std::vector<SourceStream>& sources, M4aWriter& writer) {
  const std::size_t frame_size = writer.frame_size();
  for (;;) {
    std::size_t available = 0;
    for (auto& source : sources) {
      if (!source.fill(frame_size)) return export_failed_error();
      available = std::max(available, source.pending());
    }
    if (available == 0) break;
    const std::size_t frames = std::min(frame_size, available);
    auto planes = writer.next_frame(frames);
    if (!planes) return export_failed_error();
    for (auto& source : sources) source.mix_into(*planes, frames);
    if (!writer.encode_frame()) return export_failed_error();
  }
  if (!writer.finish()) return export_failed_error();
  return std::nullopt;
}

}  // namespace

std::optional<CaptureError> export_session(const fs::path& directory, MissingSource missing) {
  std::vector<std::unique_ptr<SourceReader>> sources;
  for (const char* name : {kSystemFileName, kMicrophoneFileName}) {
    const fs::path path = directory / name;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      if (missing == MissingSource::kLeftOut) continue;
      return source_missing_error(name);
    }
    auto reader = SourceReader::open(path);
    if (!reader) return reader.error();
    if (reader.value()->frames() > 0) sources.push_back(std::move(reader.value()));
  }
  return export_sources(directory, std::move(sources));
}

std::optional<CaptureError> export_sources(const fs::path& directory,
                                           std::vector<std::unique_ptr<SourceReader>> readers) {
  // Nobody reads the program's standard error; the libraries' chatter would only cost time.
  av_log_set_level(AV_LOG_QUIET);
  std::vector<SourceStream> sources;
  for (auto& reader : readers) {
    std::unique_ptr<SwrContext, SwrFree> converter;
    if (!make_converter(reader->format(), converter)) return export_not_started_error();
    sources.emplace_back(std::move(reader), std::move(converter));
  }
  if (sources.empty()) return export_failed_error();

  const fs::path partial = directory / kPartialSessionFileName;
  M4aWriter writer;
  std::optional<CaptureError> error = writer.open(partial);
  if (!error) error = mix_and_encode(sources, writer);
  std::error_code ec;
  if (!error) {
    fs::rename(partial, directory / kSessionFileName, ec);
    if (!ec) return std::nullopt;
    error = export_failed_error();
  }
  if (writer.disk_full()) error = disk_full_error();
  fs::remove(partial, ec);
  return error;
}

}  // namespace capturon
