/*
 * Runs speech recognition of one WAV piece by piece. transcribe makes a private, uniquely named
 * segment folder and guards it with SegmentDirectory, so every return removes it. It cuts the WAV
 * there with split_wav and requires the device probe to report Metal. Each piece is then written
 * alone into one list file, read by one run of the tool under a time limit, and its JSON Lines are
 * parsed with the piece's start time as the offset. Texts and segments are gathered in piece order
 * and joined, and a recording with no text in any piece fails.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/clock_file.h"
#include "core/folders.h"
#include "engine/macos_asr/transcription.h"
#include "engine/process/process_runner.h"
#include "engine/unicode_text.h"

namespace tavrino {

nlohmann::json TranscriptionResult::to_json() const {
  return nlohmann::json{{"backend", backend}, {"segments", segments}, {"text", text}};
}

namespace macos_asr {
namespace {

constexpr std::chrono::seconds kToolLimit{300};

// The zero-based index is shown one-based: index 2 of 5 gives "Audioabschnitt 3 von 5: ".
std::string piece_prefix(std::size_t index, std::size_t count) {
  return "Audioabschnitt " + std::to_string(index + 1) + " von " + std::to_string(count) + ": ";
}

// Writes the list file with the one piece this run of the tool reads.
Status write_list(const std::filesystem::path& list, const std::filesystem::path& piece) {
  std::error_code ec;
  // Removing the file first makes open create it anew, so the 0600 mode applies, since the mode
  // argument takes effect only on creation; a missing file, as before the first piece, is ignored.
  std::filesystem::remove(list, ec);
  const std::string line = piece.string() + "\n";
  UniqueFd fd(::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(std::strerror(errno));
  return write_all_fd(fd.get(),
                      std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

// A fresh segment folder named from the clock. It is made exclusively: two recognitions that
// read the same nanosecond would otherwise share one folder and one list file, and the first
// to finish would delete the other's pieces. On a clash the next nanosecond is taken.
Result<std::filesystem::path> make_segment_folder(const std::filesystem::path& runtime_folder) {
  if (auto made = create_folder(runtime_folder, 0700); !made) return made.failure();
  // The loop ends only when mkdir succeeds or fails for a reason other than an existing folder.
  for (std::int64_t ns = unix_time_ns();; ++ns) {
    auto path = runtime_folder / (std::to_string(ns) + "-asr-segments");
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return fail(std::strerror(errno));
  }
}

}  // namespace

SegmentDirectory::~SegmentDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Result<TranscriptionResult> transcribe(AppHandle& app, const std::filesystem::path& tool,
                                       const std::filesystem::path& engine_folder,
                                       const std::filesystem::path& model,
                                       const std::filesystem::path& runtime_folder,
                                       const std::filesystem::path& wav) {
  auto made = make_segment_folder(runtime_folder);
  if (!made) return made.failure();
  const std::filesystem::path folder_path = *made;
  // The mode given to mkdir is reduced by the umask, so chmod sets 0700 exactly; the folder is not
  // guarded yet, so this failure path removes it itself.
  if (::chmod(folder_path.c_str(), 0700) != 0) {
    const std::string cause = std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove_all(folder_path, ec);
    return fail(cause);
  }
  // From here on, every return, failures included, deletes the folder and the decrypted pieces in
  // it.
  const SegmentDirectory folder(folder_path);

  auto pieces = split_wav(wav, folder.path());
  if (!pieces) return pieces.failure();
  if (transcription_backend(tool, engine_folder) != "metal") {
    return fail("Keine Metal-fähige Apple-Silicon-GPU für die Spracherkennung erkannt.");
  }

  const auto list = folder.path() / "batch.list";
  const std::size_t count = pieces->size();
  std::vector<std::string> texts;
  TranscriptionResult result;
  for (std::size_t i = 0; i < count; ++i) {
    app.emit("engine-progress",
             nlohmann::json{{"message", "Audioabschnitt " + std::to_string(i + 1) + " von " +
                                            std::to_string(count) + " wird transkribiert."},
                            {"stage", "asr"}});
    // The same list file is rewritten for each piece, so each run of the tool sees exactly one
    // path.
    if (auto written = write_list(list, (*pieces)[i]); !written) return written.failure();
    ChildOptions command;
    command.argv = {tool.string(), "--batch",      list.string(), "--batch-jsonl",
                    "-m",          model.string(), "--backend",   "metal"};
    command.working_folder = engine_folder;
    command.end_with_parent = true;  // it reads decrypted pieces
    auto run = command_output_with_timeout(std::move(command), kToolLimit, "Spracherkennung");
    if (!run) return fail(piece_prefix(i, count) + run.error());
    // Piece i starts i minutes into the recording, so i = 2 shifts its times by 120000 ms. The
    // output is parsed before the exit status is checked, so that an error line from the tool can
    // explain a failed run.
    auto parsed = parse_result(utf8_lossy(run->stdout_bytes), kPieceMilliseconds * i);
    if (!run->status.success()) {
      // A parse failure, which covers an error line or a missing result line, is preferred over
      // the bare exit status as the detail.
      const std::string detail =
          !parsed ? parsed.error()
                  : "Spracherkennung beendet mit Status " + run->status.describe() + ".";
      return fail(piece_prefix(i, count) + detail);
    }
    if (!parsed) return fail(piece_prefix(i, count) + parsed.error());
    // A piece holding only silence adds no text line, but its segments are still kept.
    if (!parsed->text.empty()) texts.push_back(std::move(parsed->text));
    for (auto& segment : parsed->segments) result.segments.push_back(std::move(segment));
  }
  if (texts.empty()) {
    return fail(
        "Die Spracherkennung hat keine Sprache erkannt. Bitte Aufnahme und Lautstärke prüfen.");
  }
  // Texts are joined with line feeds: the pieces "a" and "b" give "a\nb".
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0) result.text += '\n';
    result.text += texts[k];
  }
  return result;
}

}  // namespace macos_asr
}  // namespace tavrino
