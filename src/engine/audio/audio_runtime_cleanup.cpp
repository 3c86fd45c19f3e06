#include "engine/audio/audio_runtime_cleanup.h"

namespace tavrino {

Result<void> cleanup_audio_runtime(AppHandle&) { return {}; }

}  // namespace tavrino
