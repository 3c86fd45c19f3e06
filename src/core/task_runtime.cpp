/*
 * Detached threads run the tasks; a shared counter lets wait_idle block until all of them have
 * finished.
 */
#include "core/task_runtime.h"

#include <thread>

namespace tavrino {

void TaskRuntime::spawn(std::function<void()> task) {
  {
    // Counted before the thread starts, so wait_idle cannot see zero before the task runs.
    std::lock_guard lock(count_->mutex);
    ++count_->running;
  }
  std::thread([count = count_, task = std::move(task)] {
    try {
      task();
    } catch (...) {
    }
    std::lock_guard lock(count->mutex);
    if (--count->running == 0) count->idle.notify_all();
  }).detach();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(count_->mutex);
  count_->idle.wait(lock, [this] { return count_->running == 0; });
}

std::size_t TaskRuntime::running() const {
  std::lock_guard lock(count_->mutex);
  return count_->running;
}

}  // namespace tavrino
