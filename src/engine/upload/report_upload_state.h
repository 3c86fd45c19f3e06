#pragma once
// Report source files on their way from the page: announced with their size, sent in chunks of
// at most 64 KiB, then named by a handle. Held in memory only; nothing reaches the disk and
// nothing survives the program.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/breakable_lock.h"
#include "core/result.h"

namespace tavrino {

inline constexpr std::uint64_t kMaxUploadSize = 10'485'760;
inline constexpr std::uint64_t kMaxUploadTotal = 31'457'280;
inline constexpr std::size_t kMaxUploadEntries = 6;
inline constexpr std::size_t kMaxUploadChunk = 65'536;
inline constexpr std::size_t kMaxUploadNameBytes = 255;
inline constexpr std::chrono::seconds kUploadLifetime{900};
inline constexpr std::size_t kMaxSelectedUploads = 3;

inline constexpr const char* kUploadsUnavailableText = "Berichtsdateien sind nicht verfügbar.";

struct Upload {
  std::string name;
  std::vector<std::uint8_t> data;
  std::chrono::steady_clock::time_point created;
  std::uint64_t size = 0;
};

// One selected file: its stored name and a copy of its bytes.
struct UploadCopy {
  std::string name;
  std::vector<std::uint8_t> data;
};

class ReportUploadState {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ReportUploadState();
  // Tests pass their own monotonic clock to reach the 900-second boundaries.
  explicit ReportUploadState(Clock clock);
  ReportUploadState(const ReportUploadState&) = delete;
  ReportUploadState& operator=(const ReportUploadState&) = delete;

  // Answers the new handle: 32 lowercase hex characters from 16 secure random bytes.
  Result<std::string> begin(std::string_view filename, std::uint64_t size);
  // `chunk` must already hold 1 to 64 KiB (the command checks it as an argument).
  Result<void> append(const std::string& handle, std::uint64_t offset,
                      const std::vector<std::uint8_t>& chunk);
  Result<void> release(const std::vector<std::string>& handles);
  // Copies of 1 to 3 different complete uploads younger than 900 s, in the order given.
  Result<std::vector<UploadCopy>> selected(const std::vector<std::string>& handles);

  void break_for_test() { entries_.break_for_test(); }

 private:
  bool expired(const Upload& upload, std::chrono::steady_clock::time_point now) const;

  Clock clock_;
  BreakableLock<std::unordered_map<std::string, Upload>> entries_;
};

}  // namespace tavrino
