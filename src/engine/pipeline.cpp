/*
 * Runs one engine request end to end. run_windows_engine validates and parses the raw JSON,
 * requires the "metal" backend, and resolves the models folder and the documentation model. It
 * then dispatches the parsed operation to one of four handlers that share a Job. The recording
 * handlers decrypt the stored audio into an optional that they own, resolve a speech model through
 * local_gguf and transcribe; process_recording then summarises. process_report checks the source
 * size and the images, calls the documentation model, and runs the output_checks correction only
 * when no image was sent.
 */
#include "engine/pipeline.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "engine/asr_backend.h"
#include "engine/audio/app_folders.h"
#include "engine/audio/decrypted_audio.h"
#include "engine/llm_server.h"
#include "engine/output_checks.h"
#include "engine/prompts.h"
#include "engine/request/engine_request.h"
#include "engine/request/vision_image.h"
#include "engine/summarize.h"
#include "engine/unicode_text.h"
#include "engine/upload/upload_lookups.h"
#include "model_catalog/model_catalog.h"
#include "system/hardware_profile.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;

// Used when a request names no speech model.
constexpr std::string_view kDefaultSpeechModel = model_catalog::kSpeechModelId;
constexpr std::string_view kDefaultDocumentationPrompt =
    "Fasse das therapeutische Gespräch fachlich, neutral und datensparsam zusammen.";
constexpr std::string_view kDefaultReportPrompt =
    "Erstelle einen sachlichen psychotherapeutischen Bericht. Erfinde keine Angaben.";
// Compared against count_scalar_values of the trimmed source, before any image is looked up.
constexpr std::size_t kMaxReportSourceCharacters = 20'000;
// 10 × 1,048,576 bytes, the limit the "10 MB" error text names.
constexpr std::size_t kMaxReportImageBytes = 10'485'760;

// Whether `inner` is `outer` or lies below it, both already canonical. Compared by components:
// a text prefix would let "/data/models-old" pass for "/data/models".
bool lies_within(const fs::path& inner, const fs::path& outer) {
  // Walks both paths component by component. "/data/models/a" lies within "/data/models" because
  // "/", "data" and "models" match before outer ends. An inner path that runs out first, such as
  // "/data", is not within it, and an equal path is.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  // std::filesystem::canonical resolves links and fails for a path that does not exist, so a
  // missing folder or file comes back as nullopt. Each caller turns that into its own message.
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// Only these two catalog ids have a kind, so local_gguf rejects every other id as unknown.
std::optional<ModelKind> kind_of(std::string_view id) {
  if (id == model_catalog::kSpeechModelId) return ModelKind::kSpeech;
  if (id == model_catalog::kDocumentationModelId) return ModelKind::kDocumentation;
  return std::nullopt;
}

void progress(AppHandle& app, std::string_view stage, std::string_view message) {
  // Each stage change reaches the page as one event with a fixed type "progress", a stage key and
  // a German message.
  app.emit("engine-progress", nlohmann::json{{"type", "progress"},
                                             {"stage", std::string(stage)},
                                             {"message", std::string(message)}});
}

// Everything a job needs once the common start has passed.
struct Job {
  AppHandle& app;
  VaultState& vault;
  ReportUploadState& uploads;
  fs::path models_folder;
  fs::path documentation_model;
};

struct Transcript {
  // Trimmed recognised text; never empty once a Transcript is returned.
  std::string text;
  // The backend's segment list, replaced by an empty array when it is not an array.
  nlohmann::json sentences;
};

// Recognition of a stored recording; the decrypted copy lives in `audio` so that the caller
// decides how long it is held (a documentation step after it keeps it until its end).
Result<Transcript> transcribe_stored(Job& job, const std::string& audio_path,
                                     const std::optional<std::string>& asr_model_id,
                                     std::optional<DecryptedAudio>& audio) {
  // Decryption comes before the speech-model lookup. When a later step fails, the caller's
  // optional still holds the decrypted copy and releases it when the handler returns.
  auto decrypted = materialize_audio(job.app, job.vault, audio_path);
  if (!decrypted) return decrypted.failure();
  audio.emplace(std::move(decrypted).value());

  auto speech_model =
      local_gguf(job.models_folder, asr_model_id.value_or(std::string(kDefaultSpeechModel)),
                 kSpeechModelLabel, ModelKind::kSpeech);
  if (!speech_model) return speech_model.failure();
  progress(job.app, "asr", "Audio wird lokal transkribiert.");

  AsrBackend backend(job.app);
  auto recognised = backend.transcribe(audio->path(), *speech_model);
  if (!recognised) return recognised.failure();
  Transcript transcript{std::string(trim_white_space(recognised->text)), recognised->segments};
  if (!transcript.sentences.is_array()) transcript.sentences = nlohmann::json::array();
  // Blank recognition output counts as a failure even though the backend succeeded.
  if (transcript.text.empty()) return fail("Die lokale Spracherkennung hat keinen Text erkannt.");
  return transcript;
}

Result<nlohmann::json> transcribe_recording(Job& job, const TranscribeRecording& request) {
  // The decrypted audio lives until this handler returns, after recognition has finished.
  std::optional<DecryptedAudio> audio;
  auto transcript = transcribe_stored(job, request.audio_path, request.asr_model_id, audio);
  if (!transcript) return transcript.failure();
  return nlohmann::json{{"transcript", transcript->text}, {"sentences", transcript->sentences}};
}

Result<nlohmann::json> summarize_transcript(Job& job, const SummarizeTranscript& request) {
  const std::string_view transcript = trim_white_space(request.source_text);
  if (transcript.empty()) return fail("Für die Zusammenfassung fehlt ein Transkript.");
  auto summary = summarize_windows_transcript(
      job.app, job.documentation_model, transcript,
      request.documentation_prompt.value_or(std::string(kDefaultDocumentationPrompt)));
  if (!summary) return summary.failure();
  return nlohmann::json{{"summary", *summary}};
}

Result<nlohmann::json> process_recording(Job& job, const ProcessRecording& request) {
  std::optional<DecryptedAudio> audio;
  auto transcript = transcribe_stored(job, request.audio_path, request.asr_model_id, audio);
  if (!transcript) return transcript.failure();
  progress(job.app, "llm", "Dokumentation wird lokal erstellt.");
  // A failed documentation still answers the transcript: the recognition took minutes and the
  // page can retry the documentation from it alone.
  auto summary = summarize_windows_transcript(
      job.app, job.documentation_model, transcript->text,
      request.documentation_prompt.value_or(std::string(kDefaultDocumentationPrompt)));
  // Both summary keys are always present; exactly one of them is set, depending on the outcome of
  // the summary.
  nlohmann::json answer{{"transcript", transcript->text},
                        {"sentences", transcript->sentences},
                        {"summary", nullptr},
                        {"summary_error", nullptr}};
  if (summary) {
    answer["summary"] = *summary;
  } else {
    answer["summary_error"] = summary.error();
  }
  return answer;
}

Result<nlohmann::json> process_report(Job& job, const ProcessReport& request) {
  const std::string_view source = trim_white_space(request.source_text);
  if (source.empty()) return fail("Für den Bericht fehlt eine Textquelle.");
  if (count_scalar_values(source) > kMaxReportSourceCharacters) {
    return fail(
        "Die Quelldokumente sind für einen Bericht auf diesem Mac zu umfangreich. Bitte wählen "
        "Sie kürzere Dokumente mit den wichtigsten Fallangaben.");
  }
  std::vector<VisionImage> images;
  // An empty handle list skips the upload lookup, leaving no images.
  if (!request.vision_handles.empty()) {
    auto found = images_from_handles(job.uploads, request.vision_handles);
    if (!found) return found.failure();
    images = std::move(found).value();
  }
  // Every image passes the size check before any is validated, so an oversized image fails with
  // the size message whatever its format.
  for (const auto& image : images) {
    if (image.data.empty() || image.data.size() > kMaxReportImageBytes) {
      return fail("Eine Bildquelle ist leer oder größer als 10 MB.");
    }
  }
  for (const auto& image : images) {
    if (auto valid = validate_vision_image(image); !valid) return valid.failure();
  }

  progress(job.app, "report", "Bericht wird lokal erstellt.");
  const std::string report_prompt =
      request.report_prompt.value_or(std::string(kDefaultReportPrompt));
  const std::string user_prompt =
      report_prompt + "\n\n" + llm_user_data(prompts::kSourceTextLabel, source);
  // Text and images go to the documentation model in one call at temperature zero, together with
  // the projector path of that model.
  auto answer =
      run_windows_llm(job.app, job.documentation_model, prompts::kReportSystemPrompt, user_prompt,
                      images, 0.0f, model_catalog::projector_path(job.documentation_model));
  if (!answer) return answer.failure();
  progress(job.app, "report", "Bericht wird fertiggestellt.");

  // Only text-only reports are checked and corrected; with images the answer is just normalised.
  const std::string text =
      images.empty()
          ? correct_report_if_needed(job.app, job.documentation_model, *answer, report_prompt)
          : normalize_output_headings(*answer);
  // The content is trimmed once more, because normalisation does not remove surrounding white
  // space.
  return nlohmann::json{{"content", std::string(trim_white_space(text))}};
}

}  // namespace

Result<fs::path> local_gguf(const fs::path& models_folder, std::string_view id,
                            std::string_view label, ModelKind kind) {
  const std::string name(label);
  // The id must be a catalog entry and one of the two known kinds before it is ever joined to a
  // path, so no other id reaches the file system.
  const CatalogEntry* entry = ModelCatalog::find(id);
  const auto found_kind = kind_of(id);
  if (!entry || !found_kind) return fail("Unbekanntes " + name + ".");
  if (*found_kind != kind) return fail(name + " hat den falschen Modelltyp.");

  const auto models = canonical_or_none(models_folder);
  if (!models) return fail("Modellordner wurde nicht gefunden.");
  // The model folder is resolved on its own and must stay inside the resolved models folder, so a
  // link leading out of it is refused.
  const auto model_folder = canonical_or_none(*models / std::string(id));
  if (!model_folder) return fail(name + " wurde nicht gefunden.");
  if (!lies_within(*model_folder, *models))
    return fail(name + " liegt außerhalb des Modellordners.");
  // The file must resolve inside the model folder and be a regular file; is_regular_file with an
  // error code answers false on error, which leads to the same refusal.
  const auto file = canonical_or_none(*models / std::string(id) / std::string(entry->file));
  if (!file) return fail(name + " ist unvollständig.");
  std::error_code ec;
  if (!lies_within(*file, *model_folder) || !fs::is_regular_file(*file, ec)) {
    return fail(name + " liegt außerhalb des Modellordners.");
  }
  return *file;
}

Result<nlohmann::json> run_windows_engine(AppHandle& app, VaultState& vault,
                                          ReportUploadState& uploads, const nlohmann::json& raw) {
  if (auto checked = validate_engine_request(raw); !checked) return checked.failure();
  auto request = parse_engine_request(raw);
  if (!request) return request.failure();
  // The hardware check comes after request parsing, so a malformed request gets its own error
  // first.
  if (hardware_profile(app).preferred_backend != "metal") {
    return fail("Lokale Inferenz benötigt Apple Silicon mit mindestens 16 GB Unified Memory.");
  }
  auto models_folder = app_directory(app, "models");
  if (!models_folder) return models_folder.failure();
  // Every operation needs the documentation model, so a job without it fails here, before
  // any recording is decrypted.
  auto documentation_model = local_gguf(*models_folder, llm_model_id(*request),
                                        kDocumentationModelLabel, ModelKind::kDocumentation);
  if (!documentation_model) return documentation_model.failure();

  Job job{app, vault, uploads, *models_folder, *documentation_model};
  // Each alternative of the parsed request picks its handler at compile time; the final else takes
  // the remaining alternative, the report.
  return std::visit(
      [&job](const auto& operation) -> Result<nlohmann::json> {
        using Operation = std::decay_t<decltype(operation)>;
        if constexpr (std::is_same_v<Operation, TranscribeRecording>) {
          return transcribe_recording(job, operation);
        } else if constexpr (std::is_same_v<Operation, SummarizeTranscript>) {
          return summarize_transcript(job, operation);
        } else if constexpr (std::is_same_v<Operation, ProcessRecording>) {
          return process_recording(job, operation);
        } else {
          return process_report(job, operation);
        }
      },
      *request);
}

}  // namespace tavrino
