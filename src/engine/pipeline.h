#pragma once
// One engine job: the request checks, the hardware gate, the model lookup and the four
// operations (speech recognition, documentation, both in one job, report). Decrypted audio
// exists only while its job runs.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

class VaultState;
class ReportUploadState;

enum class ModelKind { kSpeech, kDocumentation };

inline constexpr std::string_view kSpeechModelLabel = "Spracherkennungsmodell";
inline constexpr std::string_view kDocumentationModelLabel = "Dokumentationsmodell";

// The canonical path of a catalog model's file inside `models_folder`. Links are resolved
// first and containment is judged component by component on the resolved paths, so neither a
// linked model folder nor a sibling such as "models-old" passes as lying inside.
Result<std::filesystem::path> local_gguf(const std::filesystem::path& models_folder,
                                         std::string_view id, std::string_view label,
                                         ModelKind kind);

// Runs one job from the raw request and answers its result object or one German error text.
// Blocks for the whole job (speech recognition and language-model calls included); progress
// reaches the page as "engine-progress" events through `app`.
Result<nlohmann::json> run_windows_engine(AppHandle& app, VaultState& vault,
                                          ReportUploadState& uploads, const nlohmann::json& raw);

}  // namespace tavrino
