/*
 * Converts one local audio file into a 16-bit PCM WAVE file. FFmpeg reads the file through read
 * and seek callbacks on a descriptor this code opened itself, and decodes the best audio stream.
 * libswresample turns it into interleaved S16 at the requested rate and channel count, and
 * libsndfile writes the WAVE file. Converter::run calls open_input, open_decoder, open_resampler
 * and open_output in that order, because each uses state the one before it set: format_ and
 * stream_, then decoder_, then channels_. It then calls pump, which loops read, send, receive,
 * convert and write, and finally flushes the decoder and the resampler. convert_file removes the
 * output file when any step fails after the file was created.
 */
#include "audio_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace audioconvert {
namespace {

// Containers a recording can come in: the capture program's M4A, the page's WAV, and what a
// user may pick from a phone or a dictation device. Playlists, concatenation and image
// demuxers that open further files are not among them.
constexpr const char* kDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,wav,w64,caf,aiff,mp3,aac,ogg,flac,matroska,webm,amr,au";

// Bytes in the av_malloc buffer that avio_alloc_context reads the input through.
constexpr int kIoBufferSize = 64 * 1024;

// The descriptor lives in a heap int, so its address stays fixed while it is the opaque pointer
// the read and seek callbacks receive; -1 means nothing to close.
struct FdCloser {
  void operator()(int* fd) const {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  }
};
using Fd = std::unique_ptr<int, FdCloser>;

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// avio_context_free does not release the I/O buffer, so the buffer is freed through the context's
// current pointer first.
struct IoCloser {
  void operator()(AVIOContext* c) const {
    if (c) av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SndCloser {
  void operator()(SNDFILE* s) const { sf_close(s); }
};

// Turns an FFmpeg error code into its message; the zeroed array keeps the text terminated.
std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Reads are retried after EINTR; end of file becomes AVERROR_EOF and other failures become FFmpeg
// codes built from errno.
int read_fd(void* opaque, std::uint8_t* buffer, int size) {
  const int fd = *static_cast<int*>(opaque);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

// AVSEEK_SIZE asks for the file length, answered by fstat; the AVSEEK_FORCE bit is masked off
// because lseek accepts only the plain whence values.
std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// One conversion; every failure answers its line for standard error.
class Converter {
 public:
  explicit Converter(const ConvertArguments& arguments) : arguments_(arguments) {}

  // Each step returns an empty string on success, so the first non-empty message stops the run and
  // becomes the error.
  std::string run() {
    if (auto error = open_input(); !error.empty()) return error;
    if (auto error = open_decoder(); !error.empty()) return error;
    if (auto error = open_resampler(); !error.empty()) return error;
    if (auto error = open_output(); !error.empty()) return error;
    return pump();
  }

 private:
  std::string open_input() {
    input_fd_.reset(new int(::open(arguments_.input.c_str(), O_RDONLY | O_CLOEXEC)));
    if (*input_fd_ < 0) return "cannot open input file: " + std::string(std::strerror(errno));
    struct stat info {};
    // Directories, pipes and devices are refused here, so the seek callback always works on a file
    // with a length.
    if (::fstat(*input_fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      return "input is not a regular file: " + arguments_.input;
    }
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return "out of memory";
    // Write flag 0 and no write callback make the context read-only; the opaque pointer is the
    // heap int behind input_fd_.
    io_.reset(
        avio_alloc_context(buffer, kIoBufferSize, 0, input_fd_.get(), read_fd, nullptr, seek_fd));
    if (!io_) {
      av_free(buffer);
      return "out of memory";
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return "out of memory";
    format->pb = io_.get();
    // With custom I/O set, closing the format context leaves pb alone, which is why io_ owns it
    // separately.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->format_whitelist = av_strdup(kDemuxers);
    AVDictionary* options = nullptr;
    // Keeps the mov demuxer from following data references to other files.
    av_dict_set(&options, "enable_drefs", "0", 0);
    // No URL is passed because all bytes come from io_; on failure FFmpeg frees the context
    // itself, so format_ takes it only after success.
    int status = avformat_open_input(&format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (status < 0) return "unsupported or damaged audio file: " + av_text(status);
    format_.reset(format);
    if ((status = avformat_find_stream_info(format_.get(), nullptr)) < 0) {
      return "cannot read stream information: " + av_text(status);
    }
    stream_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return "the file holds no audio stream";
    return {};
  }

  std::string open_decoder() {
    const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return "no decoder for the audio stream";
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return "out of memory";
    int status = avcodec_parameters_to_context(decoder_.get(), parameters);
    if (status >= 0) status = avcodec_open2(decoder_.get(), codec, nullptr);
    if (status < 0) return "cannot open the audio decoder: " + av_text(status);
    return {};
  }

  std::string open_resampler() {
    AVChannelLayout in_layout{};
    // An unspecified or empty layout is replaced by the default layout for its channel count, at
    // least 1, so the resampler always gets a usable input layout.
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
        decoder_->ch_layout.nb_channels == 0) {
      av_channel_layout_default(&in_layout, std::max(1, decoder_->ch_layout.nb_channels));
    } else {
      av_channel_layout_copy(&in_layout, &decoder_->ch_layout);
    }
    // Without -c the input's channel count is kept, capped at 8: a 6-channel file stays 6 and a
    // 10-channel file becomes 8.
    channels_ = arguments_.channels > 0 ? arguments_.channels : std::min(in_layout.nb_channels, 8);
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, channels_);
    SwrContext* swr = nullptr;
    int status =
        swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, arguments_.sample_rate,
                            &in_layout, decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    // Taken before checking status, so a context that swr_alloc_set_opts2 allocated is still freed
    // on failure.
    resampler_.reset(swr);
    if (status >= 0) status = swr_init(resampler_.get());
    if (status < 0) return "cannot set up the conversion: " + av_text(status);
    return {};
  }

  std::string open_output() {
    const int fd =
        ::open(arguments_.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot create output file: " + std::string(std::strerror(errno));
    // Set as soon as the file exists, so convert_file deletes it after any later failure.
    output_created_ = true;
    SF_INFO info{};
    info.samplerate = arguments_.sample_rate;
    info.channels = channels_;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    output_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
    if (!output_) {
      // libsndfile owns the descriptor from here (it was opened with close_desc).
      return "cannot write output file: " + std::string(sf_strerror(nullptr));
    }
    return {};
  }

  // Converts `frame` (or, when null, what the resampler still holds) and writes the samples.
  std::string convert_and_write(const AVFrame* frame) {
    // A null frame feeds 0 samples, which makes swr_convert return the samples it still buffers.
    const int in_samples = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_.get(), in_samples);
    if (room < 0) return "conversion failed: " + av_text(room);
    // One frame more than room is reserved, matching the room + 1 capacity passed below; for
    // example, room 500 and 2 channels give 1002 shorts.
    samples_.resize(static_cast<std::size_t>(room) * channels_ + channels_);
    std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(samples_.data())};
    const int made = swr_convert(
        resampler_.get(), out, room + 1,
        frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, in_samples);
    if (made < 0) return "conversion failed: " + av_text(made);
    // sf_write_short counts individual samples, not frames, hence made times channels_.
    const sf_count_t items = static_cast<sf_count_t>(made) * channels_;
    if (sf_write_short(output_.get(), samples_.data(), items) != items) {
      return "cannot write output file: " + std::string(sf_strerror(output_.get()));
    }
    return {};
  }

  std::string drain_decoder() {
    for (;;) {
      const int status = avcodec_receive_frame(decoder_.get(), frame_.get());
      // EAGAIN means the decoder wants another packet; EOF comes only after the flush packet.
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
      if (status < 0) return "cannot decode audio: " + av_text(status);
      auto error = convert_and_write(frame_.get());
      // The frame is released before the error check, so frame_ is empty again whether or not
      // writing worked.
      av_frame_unref(frame_.get());
      if (!error.empty()) return error;
    }
  }

  std::string pump() {
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return "out of memory";
    for (;;) {
      const int status = av_read_frame(format_.get(), packet_.get());
      if (status == AVERROR_EOF) break;
      if (status < 0) return "cannot read audio data: " + av_text(status);
      // Packets of other streams are skipped but still unreferenced below.
      if (packet_->stream_index == stream_) {
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
          av_packet_unref(packet_.get());
          return "cannot decode audio: " + av_text(sent);
        }
      }
      av_packet_unref(packet_.get());
      if (auto error = drain_decoder(); !error.empty()) return error;
    }
    // A null packet puts the decoder into draining mode, so the following drain returns its last
    // frames and then EOF.
    avcodec_send_packet(decoder_.get(), nullptr);
    if (auto error = drain_decoder(); !error.empty()) return error;
    // Flushes the resampler's remaining samples after the decoder is empty.
    if (auto error = convert_and_write(nullptr); !error.empty()) return error;
    // Released before closing, so the deleter cannot close the file a second time, and the result
    // of sf_close can decide success.
    SNDFILE* file = output_.release();
    if (sf_close(file) != 0) return "cannot complete output file";
    return {};
  }

 public:
  bool output_created() const { return output_created_; }

 private:
  // A reference, so the Converter must not outlive the arguments it was built from; convert_file
  // keeps it inside a block.
  const ConvertArguments& arguments_;
  // Members are destroyed in reverse order, so the format context closes before io_ is freed and
  // io_ before the descriptor closes.
  Fd input_fd_{new int(-1)};
  std::unique_ptr<AVIOContext, IoCloser> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  int stream_ = -1;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder_;
  std::unique_ptr<SwrContext, SwrCloser> resampler_;
  int channels_ = 1;
  std::unique_ptr<SNDFILE, SndCloser> output_;
  bool output_created_ = false;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::vector<std::int16_t> samples_;
};

}  // namespace

ConvertOutcome convert_file(const ConvertArguments& arguments) {
  // Silences FFmpeg's own logging, so the one error line is all that reaches standard error.
  av_log_set_level(AV_LOG_QUIET);
  bool created = false;
  std::string error;
  {
    // The block destroys the converter, closing the input and output, before the output is
    // unlinked.
    Converter converter(arguments);
    error = converter.run();
    created = converter.output_created();
  }
  if (error.empty()) return {true, {}};
  if (created) ::unlink(arguments.output.c_str());
  return {false, error};
}

}  // namespace audioconvert
