#pragma once
// Runs asynchronous commands. Every task gets its own thread: tasks block on files, child
// processes and downloads for minutes or hours, and a fixed pool would let a few long ones
// starve the rest. Tasks are never cancelled.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace tavrino {

class TaskRuntime {
 public:
  // Starts `task` on a new thread and returns at once. An exception that escapes the task is
  // swallowed here; bodies answer their own errors before that.
  void spawn(std::function<void()> task);
  // Blocks until every spawned task has returned.
  void wait_idle();
  std::size_t running() const;

 private:
  // Shared with the task threads: a task has answered its caller before its thread counts it
  // done, so the runtime may be gone by then (an application ended right after an answer).
  struct Count {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

}  // namespace tavrino
