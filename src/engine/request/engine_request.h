#pragma once
// The request of `run_engine`: one JSON object tagged by "operation", checked in its raw form
// before it is parsed into one of four variants.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "engine/request/vision_image.h"

namespace tavrino {

struct TranscribeRecording {
  std::string audio_path;
  std::string llm_model_id;
  std::optional<std::string> asr_model_id;
};

struct SummarizeTranscript {
  std::string llm_model_id;
  std::string source_text;
  std::optional<std::string> documentation_prompt;
};

struct ProcessRecording {
  std::string audio_path;
  std::string llm_model_id;
  std::optional<std::string> asr_model_id;
  std::optional<std::string> documentation_prompt;
};

struct ProcessReport {
  std::string llm_model_id;
  std::string source_text;
  std::optional<std::string> report_prompt;
  std::vector<std::string> vision_handles;  // absent = empty
};

// An optional text that is present (even empty) is kept; only an absent one (or null) is
// nothing, and the pipeline applies its default then.
using EngineRequest =
    std::variant<TranscribeRecording, SummarizeTranscript, ProcessRecording, ProcessReport>;

inline constexpr const char* kInvalidEngineRequestText =
    "Lokale Verarbeitungsanfrage ist unvollständig oder ungültig.";

// Checks the raw value before the parse: no inline image data, text sizes in characters, the
// shape of "vision_handles". A value that is not an object passes (the parse refuses it).
Status validate_engine_request(const nlohmann::json& raw);

// Every failure answers kInvalidEngineRequestText; the reader's own message is dropped.
Result<EngineRequest> parse_engine_request(const nlohmann::json& raw);

const std::string& llm_model_id(const EngineRequest& request);

}  // namespace tavrino
