#pragma once
// The one native session recording; empty at start.

namespace tavrino {

class CapturonState {
 public:
  CapturonState() = default;
  CapturonState(const CapturonState&) = delete;
  CapturonState& operator=(const CapturonState&) = delete;
};

}  // namespace tavrino
