#pragma once

#include "core/app_handle.h"
#include "core/result.h"

namespace tavrino {

// Removes what an interrupted run left of decrypted and converted audio. Runs once at start,
// before any command is served; its error text stops the start.
Result<void> cleanup_audio_runtime(AppHandle& app);

}  // namespace tavrino
