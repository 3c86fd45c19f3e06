/*
 * Sends one chat request to a local language-model server and returns the trimmed answer text.
 * run_windows_llm takes a request turn and checks the server executable and, for images, the
 * projector file. It then starts or reuses the server, waits for a new one to become ready, posts
 * the body from chat_request_body and stops the server afterwards. read_chat_answer turns the HTTP
 * result into text or a German message for the user. llm_model_call wraps the text-only form as a
 * ModelCall.
 */
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/command_args.h"
#include "core/json_text.h"
#include "engine/llm_server.h"
#include "engine/llm_server_slot.h"
#include "engine/unicode_text.h"

namespace tavrino {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxTokens = 8192;
constexpr int kReasoningBudgetTokens = 2048;
constexpr float kMinTemperature = 0.1f;

std::string media_type(const std::string& name) {
  std::string lower = name;
  // Only ASCII letters are lowered. "SCAN.PNG" gives image/png, while "photo.webp" or any other
  // ending gives image/jpeg.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.ends_with(".png") ? "image/png" : "image/jpeg";
}

// The temperature as the shortest decimal that reads back as the same single-precision value
// (0.1, not 0.100000001490116).
double temperature_number(float temperature) {
  // NaN and any value below the minimum become 0.1, so 0.0 or -1 never reach the server.
  if (std::isnan(temperature) || temperature < kMinTemperature) temperature = kMinTemperature;
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, temperature);
  if (error != std::errc()) return temperature;
  // Parsing the shortest float text into a double gives the double nearest that decimal. If the
  // text conversion fails, the widened float is returned instead.
  double value = temperature;
  std::from_chars(text, end, value);
  return value;
}

std::string chat_request_body(std::string_view system_prompt, std::string_view user_prompt,
                              std::span<const VisionImage> images, float temperature) {
  nlohmann::json user_content;
  // Without images the user content is a plain string. With images it becomes a list: the prompt
  // text first, then one data URL per image in the given order.
  if (images.empty()) {
    user_content = std::string(user_prompt);
  } else {
    user_content = nlohmann::json::array();
    user_content.push_back({{"type", "text"}, {"text", std::string(user_prompt)}});
    for (const auto& image : images) {
      std::string url = "data:" + media_type(image.name) + ";base64," + base64_encode(image.data);
      user_content.push_back({{"type", "image_url"}, {"image_url", {{"url", std::move(url)}}}});
    }
  }
  // stream false makes the server send the whole answer as one JSON body, which read_chat_answer
  // expects.
  nlohmann::json body = {
      {"messages",
       nlohmann::json::array({{{"role", "system"}, {"content", std::string(system_prompt)}},
                              {{"role", "user"}, {"content", std::move(user_content)}}})},
      {"temperature", temperature_number(temperature)},
      {"max_tokens", kMaxTokens},
      {"reasoning_budget_tokens", kReasoningBudgetTokens},
      {"stream", false},
  };
  return to_json_text(body);
}

// The value at a path of object keys and array indexes, or null when any step is missing.
const nlohmann::json* value_at(const nlohmann::json& root,
                               std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &root;
  // Object steps are looked up as keys, even when they are numeric. Array steps must be a whole
  // decimal index in range, so "1x", or "5" on a two-element array, yields null.
  for (std::string_view step : path) {
    if (at->is_object()) {
      auto it = at->find(std::string(step));
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      std::size_t index = 0;
      auto [end, error] = std::from_chars(step.data(), step.data() + step.size(), index);
      if (error != std::errc() || end != step.data() + step.size() || index >= at->size()) {
        return nullptr;
      }
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

Result<nlohmann::json> parse_answer(const std::string& body) {
  // The capped parser answers first. Only its plain "invalid JSON" failure falls through, and the
  // unlimited parse that follows returns the parser's own error text in its place.
  auto capped = parse_json_capped(body);
  if (capped) return capped;
  if (capped.error() != "invalid JSON") return capped.failure();
  // The reader would stop at a NUL byte and take what came before it for the whole answer.
  if (auto nul = body.find('\0'); nul != std::string::npos)
    return fail("unexpected NUL byte at offset " + std::to_string(nul));
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

Result<std::string> read_chat_answer(const Result<HttpAnswer>& sent) {
  if (!sent) return fail("Lokale Dokumentationsanfrage ist fehlgeschlagen: " + sent.error());
  const HttpAnswer& answer = *sent;
  // Any status outside 200 to 299 fails. A non-empty body is quoted as the server's error, and an
  // empty one is read as a server that is still loading its model.
  if (answer.status < 200 || answer.status > 299) {
    const std::string body(trim_white_space(utf8_lossy(answer.body)));
    if (!body.empty()) {
      return fail("Der lokale Dokumentationsserver hat einen Fehler gemeldet (" +
                  http_status_text(answer.status) + "): " + body);
    }
    return fail("Der lokale Dokumentationsserver ist noch nicht bereit (" +
                http_status_text(answer.status) +
                "). Bitte die Verarbeitung nach dem Laden des Modells erneut starten.");
  }
  auto parsed = parse_answer(answer.body);
  if (!parsed) return fail("Lokale Dokumentationsantwort ist ungültig: " + parsed.error());
  // Only a non-empty string at choices[0].message.content counts as the answer, and it is returned
  // trimmed.
  const auto* content = value_at(*parsed, {"choices", "0", "message", "content"});
  if (content && content->is_string()) {
    std::string_view text = trim_white_space(content->get_ref<const std::string&>());
    if (!text.empty()) return std::string(text);
  }
  // When there is no text, a finish reason of "length" means the token limit ran out, and that
  // case gets its own message.
  const auto* finish = value_at(*parsed, {"choices", "0", "finish_reason"});
  if (finish && finish->is_string() && finish->get_ref<const std::string&>() == "length") {
    return fail(
        "Das lokale KI-Modell hat die Ausgabegrenze erreicht, bevor ein Ergebnis vorlag. Bitte "
        "wählen Sie kürzere Quelldokumente oder eine kürzere Aufnahme.");
  }
  return fail("Das lokale KI-Modell hat keinen Ergebnistext geliefert.");
}

}  // namespace

Result<std::string> run_windows_llm(const AppHandle& app, const fs::path& model_path,
                                    std::string_view system_prompt, std::string_view user_prompt,
                                    std::span<const VisionImage> images, float temperature,
                                    const std::optional<fs::path>& projector,
                                    const LlmLimits& limits) {
  // The turn is held until this function returns. The ticket lock behind LlmRequestTurn serves
  // callers in arrival order, so only one request, including the server start and stop, runs at a
  // time.
  LlmRequestTurn turn;
  auto folder = windows_engine_directory(app);
  if (!folder) return folder.failure();
  const fs::path executable = *folder / "llama-server";
  std::error_code ec;
  if (!fs::is_regular_file(executable, ec)) {
    return fail("Der lokale Windows-Dokumentationsserver ist nicht installiert.");
  }
  const bool vision = !images.empty();
  // An image request needs an existing projector file; a text request ignores the projector.
  if (vision && !(projector && fs::is_regular_file(*projector, ec))) {
    return fail(
        "Bildquelle erkannt, aber für das ausgewählte lokale Modell fehlt die passende "
        "mmproj-Datei.");
  }
  auto http = LoopbackHttp::create(limits);
  if (!http) return fail("Lokaler HTTP-Client konnte nicht erstellt werden: " + http.error());

  // True means a fresh server was started and must be polled until it is healthy. A reused server
  // is taken as ready.
  auto started = reuse_or_start_server(app, {executable, *folder, model_path, vision, projector});
  if (!started) return started.failure();
  if (*started) {
    if (auto ready = wait_until_ready(*http, limits.readiness); !ready) return ready.failure();
  }
  // The port and key are copied out of the server record under its lock before the post.
  auto access = server_access();
  if (!access) return access.failure();

  const std::string body = chat_request_body(system_prompt, user_prompt, images, temperature);
  auto sent =
      http->post_json("http://127.0.0.1:" + std::to_string(access->port) + "/v1/chat/completions",
                      access->key.str(), body);
  // From here the server goes on every way out, success included.
  stop_windows_llm_server();
  return read_chat_answer(sent);
}

ModelCall llm_model_call(const AppHandle& app, fs::path model_path, LlmLimits limits) {
  // The lambda holds app by reference, so app must outlive every ModelCall returned. The model
  // path and limits are copied in, and calls through it send no images and no projector.
  return [&app, model_path = std::move(model_path), limits](
             std::string_view system_prompt, std::string_view user_prompt,
             float temperature) -> Result<std::string> {
    return run_windows_llm(app, model_path, system_prompt, user_prompt, {}, temperature,
                           std::nullopt, limits);
  };
}

}  // namespace tavrino
