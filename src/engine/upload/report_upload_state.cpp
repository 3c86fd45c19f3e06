/*
 * Keeps announced uploads in a map from random handle to Upload behind one breakable lock, held
 * for the whole of each call. A caller gets a handle from begin, then sends bytes through append
 * strictly in order up to the declared size. After that, selected copies out complete uploads and
 * release forgets them. Expiry is judged against the injected clock on each call. Only begin
 * erases expired entries; append and selected just refuse them.
 */
#include "engine/upload/report_upload_state.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "engine/audio/app_folders.h"

namespace tavrino {
namespace {

std::string random_handle() {
  // sodium_init is idempotent and thread-safe; it makes sure the generator is seeded.
  if (sodium_init() < 0) std::abort();
  // 16 bytes give 32 hex characters, high nibble first, so byte 0x3a becomes "3a".
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string handle;
  handle.reserve(32);
  for (unsigned char b : bytes) {
    handle.push_back(kHex[b >> 4]);
    handle.push_back(kHex[b & 0x0f]);
  }
  return handle;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps at the maximum instead of wrapping, so a huge size or offset can never sum to a small
  // one.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

ReportUploadState::ReportUploadState() : clock_([] { return std::chrono::steady_clock::now(); }) {}

ReportUploadState::ReportUploadState(Clock clock) : clock_(std::move(clock)) {}

// duration_cast truncates, so an age of 899.9 s counts as 899 and is still live; from 900 s on it
// is expired.
bool ReportUploadState::expired(const Upload& upload,
                                std::chrono::steady_clock::time_point now) const {
  // Whole seconds, as the page's lifetime of 900 s is stated in them.
  return std::chrono::duration_cast<std::chrono::seconds>(now - upload.created) >= kUploadLifetime;
}

Result<std::string> ReportUploadState::begin(std::string_view filename, std::uint64_t size) {
  auto name = safe_filename(filename);
  if (!name) return name.failure();
  if (name->size() > kMaxUploadNameBytes || size == 0 || size > kMaxUploadSize) {
    return fail("Berichtsdatei ist leer oder größer als 10 MB.");
  }
  auto entries = entries_.lock();
  if (!entries) return fail(kUploadsUnavailableText);
  const auto now = clock_();
  // Expired entries go first, so they count against neither limit.
  std::erase_if(**entries, [&](const auto& item) { return expired(item.second, now); });
  std::uint64_t declared = size;
  // The total sums declared sizes, not bytes received. Two live 10 MiB uploads plus a new 10 MiB
  // one reach exactly kMaxUploadTotal and pass; one byte more would not.
  for (const auto& [handle, upload] : **entries) declared = saturating_add(declared, upload.size);
  // The check and the insert share this one lock hold, so parallel begins can never pass the
  // limits together.
  if ((*entries)->size() >= kMaxUploadEntries || declared > kMaxUploadTotal) {
    return fail("Zu viele Berichtsdateien sind bereits in Verarbeitung.");
  }
  // Draws again while the handle is taken, so an existing upload is never overwritten.
  std::string handle = random_handle();
  while ((*entries)->contains(handle)) handle = random_handle();
  (*entries)->emplace(handle, Upload{std::move(name).value(), {}, now, size});
  return handle;
}

Result<void> ReportUploadState::append(const std::string& handle, std::uint64_t offset,
                                       const std::vector<std::uint8_t>& chunk) {
  auto entries = entries_.lock();
  if (!entries) return fail(kUploadsUnavailableText);
  auto found = (*entries)->find(handle);
  if (found == (*entries)->end()) return fail("Berichtsdatei wurde nicht gefunden.");
  Upload& upload = found->second;
  // The offset must equal the bytes already held, so chunks arrive in order with no gap or repeat.
  // An expired entry is refused here but stays until the next begin.
  if (expired(upload, clock_()) || offset != upload.data.size() ||
      saturating_add(offset, chunk.size()) > upload.size) {
    return fail("Berichtsdatei wurde unvollständig oder in falscher Reihenfolge übertragen.");
  }
  // Reserves the declared size on the first chunk only, so later inserts never reallocate.
  if (upload.data.capacity() < upload.size) upload.data.reserve(upload.size);
  upload.data.insert(upload.data.end(), chunk.begin(), chunk.end());
  return {};
}

Result<void> ReportUploadState::release(const std::vector<std::string>& handles) {
  auto entries = entries_.lock();
  if (!entries) return fail(kUploadsUnavailableText);
  // An unknown or already released handle is skipped, so releasing twice succeeds.
  for (const auto& handle : handles) (*entries)->erase(handle);
  return {};
}

Result<std::vector<UploadCopy>> ReportUploadState::selected(
    const std::vector<std::string>& handles) {
  // A duplicate shrinks the set, so {"a", "a"} is refused even when "a" exists.
  const std::set<std::string> distinct(handles.begin(), handles.end());
  if (handles.empty() || handles.size() > kMaxSelectedUploads ||
      distinct.size() != handles.size()) {
    return fail("Maximal drei unterschiedliche Berichtsdateien sind zulässig.");
  }
  auto entries = entries_.lock();
  if (!entries) return fail(kUploadsUnavailableText);
  const auto now = clock_();
  std::vector<UploadCopy> copies;
  copies.reserve(handles.size());
  // Fails whole at the first bad handle. Copied uploads stay stored until released.
  for (const auto& handle : handles) {
    auto found = (*entries)->find(handle);
    if (found == (*entries)->end()) return fail("Berichtsdatei wurde nicht gefunden.");
    const Upload& upload = found->second;
    if (expired(upload, now) || upload.data.size() != upload.size) {
      return fail("Berichtsdatei ist nicht vollständig übertragen.");
    }
    copies.push_back(UploadCopy{upload.name, upload.data});
  }
  return copies;
}

}  // namespace tavrino
