#pragma once
// The one native session recording; empty at start.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/breakable_lock.h"
#include "core/child_process.h"
#include "core/unique_fd.h"

namespace tavrino {

// One recording by the capture program, from its start until the page releases it: after its
// stop, once the page has stored the result encrypted.
struct CapturonSession {
  std::string id;             // nanoseconds since 1970 when the start began, in decimal
  std::filesystem::path dir;  // the capture program's working folder
  std::optional<ChildProcess> child;
  UniqueFd input;         // the program's standard input; gone once "stop" was sent
  bool finished = false;  // set only when stop accepted "session.m4a"
};

// At most one recording runs at a time. The lock is held for one step only, never across a
// sleep, so the synchronous commands wait at most for one poll.
class CapturonState {
 public:
  CapturonState() = default;
  CapturonState(const CapturonState&) = delete;
  CapturonState& operator=(const CapturonState&) = delete;

  BreakableLock<std::optional<CapturonSession>> session;
  // The working folders of stopped recordings that a later start put aside before the page
  // released them: their result may still wait for its store. Taken after `session` when both
  // are needed.
  BreakableLock<std::vector<std::filesystem::path>> set_aside;
};

}  // namespace tavrino
