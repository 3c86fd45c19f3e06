/*
 * Cuts a 16 kHz mono 16-bit WAV into fixed-length pieces with libsndfile. split_wav checks the
 * input's format, reads it in blocks of kBlockSamples and copies each block into the current
 * piece. create_piece opens each piece on a private descriptor, and complete_piece finalises it
 * once it holds kPieceSamples. The partial last piece is finished after the input ends. The
 * returned paths are in time order, and each path's index matches its file name.
 */
#include <fcntl.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/unique_fd.h"
#include "engine/macos_asr/transcription.h"

namespace tavrino::macos_asr {
namespace {

// Lets SndFile close the input and any unfinished piece on every early return.
struct SndCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, SndCloser>;

constexpr sf_count_t kBlockSamples = 16'384;

// Index 7 gives "chunk-000007.wav"; the six zero-padded digits keep the names in order below a
// million pieces.
std::filesystem::path piece_path(const std::filesystem::path& folder, std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "chunk-%06zu.wav", index);
  return folder / name;
}

SF_INFO piece_format() {
  SF_INFO info{};
  info.samplerate = 16'000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  return info;
}

// A piece holds decrypted session audio: it is created 0600 before anything is written, where
// the library would create it readable by everyone. The library writes through our descriptor
// and leaves closing it to us.
Result<SNDFILE*> create_piece(const std::filesystem::path& path, UniqueFd& fd) {
  // O_EXCL fails when the file already exists and O_NOFOLLOW refuses a symbolic link at the path,
  // so no existing file is ever written into.
  fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid())
    return fail("Audiosegment konnte nicht erstellt werden: " + std::string(std::strerror(errno)));
  SF_INFO format = piece_format();
  // SF_FALSE leaves the descriptor open after sf_close; piece_fd closes it.
  SNDFILE* file = sf_open_fd(fd.get(), SFM_WRITE, &format, SF_FALSE);
  if (file == nullptr) {
    return fail("Audiosegment konnte nicht erstellt werden: " + std::string(sf_strerror(nullptr)));
  }
  return file;
}

// Writes the final header sizes and flushes; sf_close reports a failure to do so.
Status complete_piece(SndFile& piece) {
  // The handle is released first, so the SndFile does not close it a second time.
  SNDFILE* file = piece.release();
  sf_write_sync(file);
  if (const int status = sf_close(file); status != 0) {
    return fail("Audiosegment konnte nicht abgeschlossen werden: " +
                std::string(sf_error_number(status)));
  }
  return {};
}

}  // namespace

Result<std::vector<std::filesystem::path>> split_wav(const std::filesystem::path& wav,
                                                     const std::filesystem::path& segment_folder) {
  SF_INFO info{};
  SndFile input(sf_open(wav.c_str(), SFM_READ, &info));
  if (!input) {
    return fail("Audio-Segmentierung: WAV konnte nicht gelesen werden: " +
                std::string(sf_strerror(nullptr)));
  }
  // Both plain WAV and extensible WAV containers are accepted.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
    return fail("Audio-Segmentierung: WAV konnte nicht gelesen werden: not a RIFF WAVE file");
  }
  if (info.channels != 1 || info.samplerate != 16'000 ||
      (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
    return fail("Audio-Segmentierung: Erwartet wird 16-kHz-Mono-PCM mit 16 Bit.");
  }

  std::vector<std::filesystem::path> pieces;
  std::vector<short> block(kBlockSamples);
  UniqueFd piece_fd;  // outlives `piece`, which writes through it
  SndFile piece;
  std::uint64_t in_piece = 0;
  for (;;) {
    const sf_count_t read = sf_read_short(input.get(), block.data(), kBlockSamples);
    // The error is checked before the end test, so damaged data fails instead of silently ending
    // the recording early.
    if (sf_error(input.get()) != SF_ERR_NO_ERROR) {
      return fail("Beschädigte PCM-Audiodaten: " + std::string(sf_strerror(input.get())));
    }
    if (read <= 0) break;
    sf_count_t offset = 0;
    while (offset < read) {
      // A piece is opened only when samples are waiting, so an input of exactly 1920000 samples
      // yields two pieces and no empty third.
      if (!piece) {
        auto created = create_piece(piece_path(segment_folder, pieces.size()), piece_fd);
        if (!created) return created.failure();
        piece.reset(*created);
      }
      // Takes whatever is smaller, the rest of the block or the room left in the piece: with
      // 950000 samples already in the piece and a full block, 10000 go here and the other 6384 go
      // into the next piece.
      const sf_count_t take =
          std::min<sf_count_t>(read - offset, static_cast<sf_count_t>(kPieceSamples - in_piece));
      if (sf_write_short(piece.get(), block.data() + offset, take) != take) {
        return fail("Audiosegment konnte nicht geschrieben werden: " +
                    std::string(sf_strerror(piece.get())));
      }
      offset += take;
      in_piece += static_cast<std::uint64_t>(take);
      // pieces.size() still equals this piece's index here, so the recorded path is the one the
      // piece was created under.
      if (in_piece == kPieceSamples) {
        if (auto done = complete_piece(piece); !done) return done.failure();
        piece_fd.reset();
        pieces.push_back(piece_path(segment_folder, pieces.size()));
        in_piece = 0;
      }
    }
  }
  if (piece) {
    if (auto done = complete_piece(piece); !done) return done.failure();
    piece_fd.reset();
    pieces.push_back(piece_path(segment_folder, pieces.size()));
  }
  // A WAV with zero samples leaves no piece.
  if (pieces.empty()) return fail("Die Audiodatei enthält keine Audiodaten.");
  return pieces;
}

}  // namespace tavrino::macos_asr
