/*
 * Checks a raw JSON engine request and turns it into one of four typed variants.
 * validate_engine_request runs on the raw value first and refuses inline image data, texts over
 * their character limits and ill-shaped vision handles, each with its own message.
 * parse_engine_request then reads the "operation" tag and that variant's fields, and every failure
 * there becomes kInvalidEngineRequestText. Keys that a variant does not read are ignored.
 */
#include "engine/request/engine_request.h"

#include <cstddef>
#include <string_view>

namespace tavrino {
namespace {

// Strings inside a parsed JSON value are valid UTF-8, so every byte that is not a
// continuation byte starts one Unicode scalar value.
std::size_t count_scalar_values(std::string_view text) {
  // For "Ä" (two bytes, the second a continuation byte) the count is 1, so the limits below are in
  // characters, not bytes.
  std::size_t count = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

struct TextLimit {
  const char* key;
  std::size_t max_characters;
};

// Limits apply to whichever of these keys are present as strings, whatever the operation; a key of
// another type is skipped here and left to the parse.
constexpr TextLimit kTextLimits[] = {
    {"source_text", 500'000},
    {"transcript", 500'000},
    {"documentation_prompt", 20'000},
    {"report_prompt", 20'000},
};

// Only the validator enforces the handle count and length; read_handles checks neither, so
// validation must run before the parse.
constexpr std::size_t kMaxVisionHandles = 3;
constexpr std::size_t kVisionHandleBytes = 32;

// Field readers for the parse: nothing on a missing key or wrong type (the caller refuses).
bool read_required(const nlohmann::json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Absent and null both succeed and leave `out` empty, while an empty string is kept as present, so
// the pipeline's default applies only to a missing or null key.
bool read_optional(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// An absent key leaves the list empty; a single non-string element refuses the whole request.
bool read_handles(const nlohmann::json& object, std::vector<std::string>& out) {
  auto it = object.find("vision_handles");
  if (it == object.end()) return true;
  if (!it->is_array()) return false;
  for (const auto& element : *it) {
    if (!element.is_string()) return false;
    out.push_back(element.get<std::string>());
  }
  return true;
}

// Each branch fills a fresh variant and returns it only if every reader succeeds; && stops at the
// first failing reader, and an unknown tag falls through to nothing.
std::optional<EngineRequest> parse_variant(const nlohmann::json& raw) {
  auto operation = raw.find("operation");
  if (operation == raw.end() || !operation->is_string()) return std::nullopt;
  const std::string& tag = operation->get_ref<const std::string&>();
  if (tag == "transcribe_recording") {
    TranscribeRecording r;
    if (read_required(raw, "audio_path", r.audio_path) &&
        read_required(raw, "llm_model_id", r.llm_model_id) &&
        read_optional(raw, "asr_model_id", r.asr_model_id)) {
      return r;
    }
  } else if (tag == "summarize_transcript") {
    SummarizeTranscript r;
    if (read_required(raw, "llm_model_id", r.llm_model_id) &&
        read_required(raw, "source_text", r.source_text) &&
        read_optional(raw, "documentation_prompt", r.documentation_prompt)) {
      return r;
    }
  } else if (tag == "process_recording") {
    ProcessRecording r;
    if (read_required(raw, "audio_path", r.audio_path) &&
        read_required(raw, "llm_model_id", r.llm_model_id) &&
        read_optional(raw, "asr_model_id", r.asr_model_id) &&
        read_optional(raw, "documentation_prompt", r.documentation_prompt)) {
      return r;
    }
  } else if (tag == "process_report") {
    ProcessReport r;
    if (read_required(raw, "llm_model_id", r.llm_model_id) &&
        read_required(raw, "source_text", r.source_text) &&
        read_optional(raw, "report_prompt", r.report_prompt) &&
        read_handles(raw, r.vision_handles)) {
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace

Status validate_engine_request(const nlohmann::json& raw) {
  // Non-objects pass here because parse_engine_request refuses them with the generic message.
  if (!raw.is_object()) return {};
  // Refused on the key's presence alone, whatever its value.
  if (raw.contains("vision_images")) {
    return fail("Bilddaten müssen über begrenzte Upload-Blöcke übertragen werden.");
  }
  for (const auto& limit : kTextLimits) {
    auto it = raw.find(limit.key);
    if (it == raw.end() || !it->is_string()) continue;
    if (count_scalar_values(it->get_ref<const std::string&>()) > limit.max_characters) {
      return fail(std::string(limit.key) + " überschreitet das sichere Größenlimit.");
    }
  }
  auto handles = raw.find("vision_handles");
  if (handles == raw.end()) return {};
  if (!handles->is_array()) return fail("Ungültige Bild-Handles.");
  // Every element is checked, yet only one message results; e.g. four valid handles, or two where
  // one has 31 bytes, both fail with it.
  bool well_formed = handles->size() <= kMaxVisionHandles;
  for (const auto& handle : *handles) {
    if (!handle.is_string() || handle.get_ref<const std::string&>().size() != kVisionHandleBytes) {
      well_formed = false;
    }
  }
  if (!well_formed) return fail("Maximal drei gültige Bild-Handles sind zulässig.");
  return {};
}

Result<EngineRequest> parse_engine_request(const nlohmann::json& raw) {
  if (!raw.is_object()) return fail(kInvalidEngineRequestText);
  auto parsed = parse_variant(raw);
  if (!parsed) return fail(kInvalidEngineRequestText);
  return std::move(*parsed);
}

// Every variant has an llm_model_id field, so the generic lambda compiles for all four; the
// returned reference points into `request` and is valid only while it lives.
const std::string& llm_model_id(const EngineRequest& request) {
  return std::visit([](const auto& variant) -> const std::string& { return variant.llm_model_id; },
                    request);
}

}  // namespace tavrino
