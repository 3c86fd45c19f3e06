/*
 * Decides which acceleration the speech-recognition tool can use by running it once with
 * "--list-devices" and searching what it prints. transcription_backend starts the child with both
 * output streams piped. read_both drains the two streams together under one deadline, and then the
 * exit is awaited. Only a successful exit has its lowercased output split into lines for
 * line_matches. Every start failure, timeout or non-zero exit yields "unsupported", and a Metal
 * GPU line wins over a CUDA line wherever each appears.
 */
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/child_process.h"
#include "engine/macos_asr/transcription.h"
#include "engine/unicode_text.h"

namespace tavrino::macos_asr {
namespace {

// Reads both pipes to their end or until the deadline; false when the deadline came first.
bool read_both(UniqueFd out, UniqueFd err, std::string& out_bytes, std::string& err_bytes,
               std::chrono::steady_clock::time_point deadline) {
  // Both pipes are polled together, so the child cannot stall on a full stderr pipe while stdout
  // is being read, or the reverse.
  char buffer[4096];
  while (out.valid() || err.valid()) {
    pollfd fds[2];
    int count = 0;
    if (out.valid()) fds[count++] = {out.get(), POLLIN, 0};
    if (err.valid()) fds[count++] = {err.get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // On a passed deadline, any pipe still open is closed when its by-value UniqueFd parameter
    // goes out of scope.
    if (left.count() <= 0) return false;
    // The wait is capped at one second, so the deadline is checked again at least that often.
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return false;
    for (int k = 0; k < count; ++k) {
      // POLLHUP and POLLERR lead to a read too, and a result of 0 or an error closes that pipe;
      // the loop ends once both pipes are closed.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool is_out = out.valid() && fds[k].fd == out.get();
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (is_out ? out_bytes : err_bytes).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (is_out ? out : err).reset();
      }
    }
  }
  return true;
}

// Both tests are plain substring searches anywhere in the line, in any order: "kind=metal name=x
// type=igpu" matches kind "kind=metal" with the types "type=gpu" or "type=igpu".
bool line_matches(const std::string& line, std::string_view kind,
                  std::initializer_list<std::string_view> types) {
  if (line.find(kind) == std::string::npos) return false;
  return std::any_of(types.begin(), types.end(),
                     [&](std::string_view type) { return line.find(type) != std::string::npos; });
}

}  // namespace

std::string transcription_backend(const std::filesystem::path& tool,
                                  const std::filesystem::path& engine_folder,
                                  std::chrono::milliseconds limit) {
  ChildOptions options;
  options.argv = {tool.string(), "--list-devices"};
  options.working_folder = engine_folder;
  options.end_with_parent = true;
  options.in = Stdio::kNull;
  options.out = Stdio::kPipe;
  options.err = Stdio::kPipe;
  auto child = ChildProcess::start(options);
  if (!child) {
    std::fprintf(stderr, "GPU-Erkennung für Transkription fehlgeschlagen: %s\n",
                 child.error().c_str());
    return "unsupported";
  }
  std::string out, err;
  // A tool that hangs must not hold the job for ever: past the limit it counts as no device.
  if (!read_both(child->take_stdout(), child->take_stderr(), out, err,
                 std::chrono::steady_clock::now() + limit)) {
    child->kill_group();
    child->wait();
    return "unsupported";
  }
  // The exit wait gets a fresh `limit` of its own, clamped so that a negative limit means no
  // waiting; on a timeout the process group is killed and reaped.
  const auto status = child->wait_for(std::max(std::chrono::milliseconds(0), limit));
  if (!status) {
    child->kill_group();
    child->wait();
    return "unsupported";
  }
  if (!status->success()) return "unsupported";
  // Both streams are searched, and only ASCII letters are lowercased, so multi-byte UTF-8
  // sequences stay intact.
  std::string text = utf8_lossy(out) + utf8_lossy(err);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
  std::vector<std::string> lines;
  // Using <= keeps the text after the last line feed: "a\nb" gives the lines "a" and "b", and a
  // trailing line feed adds one empty line.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // All lines are checked for Metal before any is checked for CUDA, so a Metal line later in the
  // output still wins; CUDA counts only with "type=gpu".
  for (const auto& line : lines) {
    if (line_matches(line, "kind=metal", {"type=gpu", "type=igpu"})) return "metal";
  }
  for (const auto& line : lines) {
    if (line_matches(line, "kind=cuda", {"type=gpu"})) return "cuda";
  }
  return "unsupported";
}

}  // namespace tavrino::macos_asr
