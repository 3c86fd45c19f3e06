#pragma once
// HTTPS requests to the model hub. One client per download call. Only HTTPS is spoken, also
// after a redirect, and server certificates are checked against the roots compiled into the
// program. The body is handed over block by block as it arrives; nothing larger than one block
// is held.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "lib/model_download/download_settings.h"

namespace tavrino {

struct ResponseHead {
  long status = 0;
  std::string status_text;  // "404 Not Found for https://..." for error messages
  std::optional<std::string> content_range;
  std::optional<std::uint64_t> content_length;  // the announced body length
};

enum class StreamEnd {
  kComplete,  // the whole body arrived
  kStopped,   // a callback asked to stop
  kBroken,    // the body stream failed after the head arrived
  kNotSent,   // no response head: connection, TLS, redirect or protocol failure
};

struct StreamOutcome {
  StreamEnd end = StreamEnd::kNotSent;
  std::string error;  // for kBroken and kNotSent
};

class HubClient {
 public:
  // Fails with the cause only.
  static Result<HubClient> create(const DownloadSettings& settings);
  HubClient(HubClient&&) noexcept;
  HubClient& operator=(HubClient&&) noexcept;
  ~HubClient();

  // GET `url`, with "Range: bytes=<offset>-" when an offset is given. `on_head` sees the final
  // response head before any body byte; `on_block` every block of the body. Either returning
  // false stops the transfer (StreamEnd::kStopped).
  StreamOutcome get(const std::string& url, std::optional<std::uint64_t> range_offset,
                    const std::function<bool(const ResponseHead&)>& on_head,
                    const std::function<bool(std::span<const std::uint8_t>)>& on_block);

 private:
  struct Impl;
  explicit HubClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrino
