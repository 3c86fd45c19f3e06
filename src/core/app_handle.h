#pragma once
// What every command body may ask of the running application: its folders and the channel of
// events to the page. The desktop shell, the headless command host and tests each provide one.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tavrino {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The per-user application data folder, created (mode 0700) when missing. Fails with the
  // cause only (callers add their own lead-in).
  virtual Result<std::filesystem::path> app_data_folder() const = 0;
  // The user's Downloads folder (not created here).
  virtual Result<std::filesystem::path> downloads_folder() const = 0;
  // The folder of the program's resources.
  virtual std::filesystem::path resource_folder() const = 0;
  // Sends an event to the page; callable from any thread.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Sends an event whose payload is a typed record, keys in declared order. Handles that pass
  // events on as text override this to keep the order; the default hands on a generic value.
  virtual void emit_record(std::string_view event, const nlohmann::ordered_json& payload) {
    emit(event, nlohmann::json(payload));
  }
  // While a recording runs (true until false), keeps the computer from suspending or idling
  // on its own: a session runs 50 minutes and more without anyone touching the computer. Only
  // a program with a window acts on it; a headless host does nothing.
  virtual void keep_awake_for_recording(bool active) {}

  // Where the external engine programs live: llama-server, transcribe-cli, capturon and the
  // audio converter.
  std::filesystem::path engine_folder() const;
};

// The processor word of the engine folder: "x86_64" or "aarch64".
const char* architecture_word();

}  // namespace tavrino
