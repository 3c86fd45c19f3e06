#pragma once
// Speech recognition of one converted recording with the external tool "transcribe-cli": the
// WAV is cut into 60-second pieces, each piece is one run of the tool, and the pieces' texts and
// time-stamped segments are joined on the recording's time line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

// The answer of a successful recognition.
struct TranscriptionResult {
  std::string text;  // the pieces' texts joined with line feeds; never empty
  nlohmann::json segments = nlohmann::json::array();  // the tool's segment objects, shifted
  std::string backend = "metal";

  // {"backend", "segments", "text"}.
  nlohmann::json to_json() const;
};

namespace macos_asr {

inline constexpr std::uint64_t kPieceSamples = 960'000;  // 60 s at 16 kHz
inline constexpr std::uint64_t kPieceMilliseconds = 60'000;

// Holds one segment folder and deletes it with everything in it when released (errors ignored).
class SegmentDirectory {
 public:
  explicit SegmentDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  SegmentDirectory(const SegmentDirectory&) = delete;
  SegmentDirectory& operator=(const SegmentDirectory&) = delete;
  ~SegmentDirectory();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Cuts a 16 kHz mono 16-bit PCM WAV into "chunk-000000.wav", "chunk-000001.wav", ... of
// kPieceSamples samples each (the last holds the rest, never zero samples). Streams through
// buffered files, so memory stays small whatever the recording's length.
Result<std::vector<std::filesystem::path>> split_wav(const std::filesystem::path& wav,
                                                     const std::filesystem::path& segment_folder);

struct ParsedPiece {
  std::string text;  // kept texts joined with line feeds; may be empty
  nlohmann::json segments = nlohmann::json::array();
};

// Reads the tool's JSON Lines; lines that do not parse are skipped. "t0_ms" and "t1_ms" holding
// non-negative integers are moved by `offset_ms` (saturating).
Result<ParsedPiece> parse_result(std::string_view output, std::uint64_t offset_ms);

// Asks the tool for its devices: "metal", "cuda" or "unsupported". Never fails; a tool that
// cannot start, fails or does not answer within `limit` counts as "unsupported".
std::string transcription_backend(const std::filesystem::path& tool,
                                  const std::filesystem::path& engine_folder,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

// The whole recognition of one converted WAV. Blocking; the segment folder is made under
// `runtime_folder` and removed on every way out.
Result<TranscriptionResult> transcribe(AppHandle& app, const std::filesystem::path& tool,
                                       const std::filesystem::path& engine_folder,
                                       const std::filesystem::path& model,
                                       const std::filesystem::path& runtime_folder,
                                       const std::filesystem::path& wav);

}  // namespace macos_asr

}  // namespace tavrino
