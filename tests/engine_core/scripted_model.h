#pragma once
// A model call that records every request and answers from a script, so summarisation and the
// output checks run without a server.

#include <functional>
#include <string>
#include <vector>

#include "engine/llm_server.h"
#include "engine/prompts.h"

namespace tavrino::testing {

struct RecordedCall {
  std::string system;
  std::string user;
  float temperature = 0;

  bool is_extraction() const { return system.starts_with(prompts::kExtractionInstruction); }
  bool is_merge() const { return system == prompts::kMergeInstruction; }
  bool is_documentation() const { return system == prompts::kDocumentationSystemPrompt; }
};

class ScriptedModel {
 public:
  using Script = std::function<Result<std::string>(const RecordedCall&)>;
  explicit ScriptedModel(Script script) : script_(std::move(script)) {}

  ModelCall call() {
    return [this](std::string_view system, std::string_view user, float temperature) {
      calls.push_back({std::string(system), std::string(user), temperature});
      return script_(calls.back());
    };
  }

  std::size_t count(bool (RecordedCall::*kind)() const) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += (c.*kind)() ? 1 : 0;
    return n;
  }

  std::vector<RecordedCall> calls;

 private:
  Script script_;
};

}  // namespace tavrino::testing
