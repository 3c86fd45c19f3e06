#pragma once
// What a command body receives: the application and the three shared state objects, each
// registered once at start and living until the program ends.

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/command_args.h"
#include "core/result.h"

namespace tavrino {

class VaultState;
class ReportUploadState;
class CapturonState;

struct CommandContext {
  AppHandle& app;
  VaultState& vault;
  ReportUploadState& uploads;
  CapturonState& capturon;
};

// A command's answer: the JSON text of its value, or one error text.
using CommandAnswer = Result<std::string>;
using CommandBody = CommandAnswer (*)(CommandContext& context, const CommandArgs& args);
// The same command for callers that take a byte answer as bytes rather than as a JSON array.
using CommandBytesAnswer = Result<std::vector<std::uint8_t>>;
using CommandBytesBody = CommandBytesAnswer (*)(CommandContext& context, const CommandArgs& args);

// The answer of bodies whose subsystem is not built into this program yet.
inline constexpr const char* kNotAvailableYetText = "Diese Funktion ist noch nicht verfügbar.";

}  // namespace tavrino
