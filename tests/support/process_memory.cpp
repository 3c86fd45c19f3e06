/*
 * Reads other processes through /proc for tests. proc_text reads a file with plain reads, and the
 * other functions build on it. occurrences_in_memory takes the writable, resident mappings from
 * smaps and scans /proc/<pid>/mem for them in overlapping pieces. descendants_of builds a
 * parent-to-child map from every process's stat file and walks it from the ancestor.
 * descendants_named filters that list by command-name prefix and drops zombies. Read failures give
 * empty text or -1.
 */
#include "support/process_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/unique_fd.h"

namespace tavrino::testing {
std::string proc_text(pid_t pid, const std::string& file) {
  // Plain reads: a process that ends while its file is read fails the read with ESRCH, which a
  // stream turns into an exception rather than an end.
  UniqueFd in(::open(("/proc/" + std::to_string(pid) + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
  // A process that is gone or cannot be opened gives empty text.
  if (!in.valid()) return {};
  std::string text;
  char buffer[65536];
  // The loop reads until read returns 0. EINTR is retried; any other error discards what was read
  // and gives empty text.
  for (ssize_t n; (n = ::read(in.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

int occurrences_in_memory(pid_t pid, const std::string& needle) {
  UniqueFd mem(::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  // The value -1 keeps memory that cannot be opened apart from a count of zero.
  if (!mem.valid()) return -1;
  // Writable regions with pages in memory; a script engine reserves writable regions of many
  // gigabytes that hold nothing.
  struct Region {
    unsigned long begin, end;
  };
  std::vector<Region> regions;
  {
    std::istringstream smaps(proc_text(pid, "smaps"));
    std::optional<Region> current;
    for (std::string line; std::getline(smaps, line);) {
      unsigned long begin = 0, end = 0, resident = 0;
      char perms[5] = {};
      // A mapping's header line starts a new current region. The region is remembered only if its
      // second permission character is 'w'.
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) == 3) {
        current.reset();
        if (perms[1] == 'w') current = Region{begin, end};
      } else if (current && std::sscanf(line.c_str(), "Rss: %lu kB", &resident) == 1) {
        if (resident > 0) regions.push_back(*current);
        current.reset();
      }
    }
  }
  int found = 0;
  for (const auto& [begin, end] : regions) {
    // In pieces: a script engine reserves writable regions of many gigabytes. Each piece
    // starts with the last bytes of the one before, so no occurrence falls between two.
    constexpr std::size_t kPiece = 16u << 20;
    // The overlap is the needle's size minus one. For a 5-byte needle, the last 4 bytes of a piece
    // are kept, so a match across a boundary is found. A whole needle never fits in the kept
    // bytes, so no match is counted twice.
    const std::size_t overlap = needle.empty() ? 0 : needle.size() - 1;
    std::string piece;
    for (unsigned long at = begin; at < end;) {
      const std::size_t size = std::min<std::size_t>(kPiece, end - at);
      const std::size_t kept = std::min(overlap, piece.size());
      piece.erase(0, piece.size() - kept);
      piece.resize(kept + size);
      const ssize_t n = ::pread(mem.get(), piece.data() + kept, size, static_cast<off_t>(at));
      // A failed or empty read ends only this region; the count so far is kept.
      if (n <= 0) break;
      piece.resize(kept + static_cast<std::size_t>(n));
      // Searching on from hit + 1 counts overlapping matches: "aa" occurs twice in "aaa".
      for (auto hit = piece.find(needle); hit != std::string::npos;
           hit = piece.find(needle, hit + 1))
        ++found;
      at += static_cast<unsigned long>(n);
    }
  }
  return found;
}

std::vector<pid_t> descendants_of(pid_t ancestor) {
  std::multimap<pid_t, pid_t> children;  // parent -> child
  std::error_code ec;
  // The error_code form ends the listing without throwing if /proc cannot be read.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_text(static_cast<pid_t>(std::stol(name)), "stat");
    // The command name in stat is in parentheses and may hold spaces or ')'. Parsing therefore
    // starts after the last ')', where the state and then the parent pid follow. A process that
    // vanished gives empty text and is skipped.
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) continue;
    std::istringstream fields(stat.substr(after_name + 1));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{ancestor};
  // The walk uses a stack: each pid found is pushed so its own children are searched too.
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      found.push_back(it->second);
      next.push_back(it->second);
    }
  }
  return found;
}

std::vector<pid_t> descendants_named(pid_t ancestor, const std::string& name) {
  std::vector<pid_t> found;
  for (pid_t pid : descendants_of(ancestor)) {
    const std::string status = proc_text(pid, "stat");
    const std::size_t after_name = status.rfind(')');
    // The state character sits two places after the last ')'; 'Z' marks a zombie.
    const bool zombie = after_name != std::string::npos && status.size() > after_name + 2 &&
                        status[after_name + 2] == 'Z';
    // The comm text is matched by prefix. An empty name matches every living descendant.
    if (!zombie && proc_text(pid, "comm").rfind(name, 0) == 0)
      found.push_back(pid);
  }
  return found;
}

std::optional<pid_t> descendant_named(pid_t ancestor, const std::string& name) {
  auto found = descendants_named(ancestor, name);
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace tavrino::testing
