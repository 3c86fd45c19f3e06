#pragma once
// Fetches every file of one catalog model from the model hub into its model folder. Bytes
// already received survive interruptions in a ".part" file beside the final name and are
// resumed with an HTTP Range request; no file gets its final name unless its SHA-256 digest
// matches the one the hub publishes. Progress goes to the page as "model-download-progress";
// pause and stop requests are obeyed at every received block.

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "lib/model_download/download_settings.h"

namespace tavrino {

struct DownloadRequest {
  std::string model_id;
  std::string repo;
  std::optional<std::string> file;
};

inline constexpr std::uint64_t kMaxFileBytes = 26843545600ULL;   // 25 GiB
inline constexpr std::uint64_t kMaxModelBytes = 32212254720ULL;  // 30 GiB
inline constexpr std::size_t kMaxPlannedFiles = 512;
// The hub's listing of a repository is a few hundred KiB at most; anything far larger is not a
// listing and is refused before it fills memory.
inline constexpr std::size_t kMaxMetadataBytes = 8 * 1024 * 1024;

// Succeeds when every file of the model is in place. "DOWNLOAD_PAUSED" and "DOWNLOAD_CANCELLED"
// mean that a pause or stop request ended the call. A second download (or a removal) of a model
// whose download still runs is refused.
Result<void> download_model_files(AppHandle& app, const DownloadRequest& request,
                                  const DownloadSettings& settings);

}  // namespace tavrino
