#pragma once
// The language-model server: one chat completion per start of `llama-server`.
//
// Every call starts the server on the loopback interface, waits until it has loaded the model,
// sends one chat-completion request and stops the server again; the model is loaded anew for
// every call. Calls run strictly one at a time in arrival order. All functions block their
// calling thread (run them on task threads, never on the window's main thread).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"
#include "engine/request/vision_image.h"

namespace tavrino {

// Time limits of one call. Tests shorten them; the program uses the defaults.
struct LlmLimits {
  std::chrono::milliseconds connect{5'000};      // per HTTP connection
  std::chrono::milliseconds request{600'000};    // per HTTP request, reading included
  std::chrono::milliseconds readiness{180'000};  // from start to the first healthy answer
};

// One chat completion. `images` may be empty; with images the server also loads the model's
// projector, which must exist as a regular file (`projector` comes from the model catalog; a
// model without one cannot take images). The temperature is sent as at least 0.1. Answers the
// model's text, trimmed and never empty, or one German error text.
Result<std::string> run_windows_llm(const AppHandle& app, const std::filesystem::path& model_path,
                                    std::string_view system_prompt, std::string_view user_prompt,
                                    std::span<const VisionImage> images, float temperature,
                                    const std::optional<std::filesystem::path>& projector = {},
                                    const LlmLimits& limits = {});

// A text-only model call as the summarisation and the checks make it; tests put a scripted
// function in its place.
using ModelCall = std::function<Result<std::string>(
    std::string_view system_prompt, std::string_view user_prompt, float temperature)>;
// Text-only calls of run_windows_llm with one model file.
ModelCall llm_model_call(const AppHandle& app, std::filesystem::path model_path,
                         LlmLimits limits = {});

// Ends the running server, if any, and deletes its log and key file. Takes no request lock:
// speech recognition calls it before it starts, and a chat completion running then fails.
void stop_windows_llm_server();

// Deletes the server logs and key files that an earlier run of the program left behind when it
// ended abruptly. For the program's start, before any engine call.
void remove_stale_engine_logs(const AppHandle& app);

// The last 12 lines of a log in file order, joined with line feeds; empty when unreadable.
std::string llama_log_tail(const std::filesystem::path& log_path);

// The folder of the engine programs. Never fails on this platform; the Result keeps callers
// ready for a shell that cannot name its resource folder.
Result<std::filesystem::path> windows_engine_directory(const AppHandle& app);

// Standard Base64 (RFC 4648) with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace tavrino
