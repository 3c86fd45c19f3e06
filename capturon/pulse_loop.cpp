/*
 * Runs a libpulse main loop on a thread of its own that holds the mutex except inside the poll
 * hook, so other threads can take the lock only while the loop waits.
 */
#include "pulse_loop.h"

#include <poll.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <cerrno>

namespace capturon {

PulseLoop::PulseLoop() : loop_(pa_mainloop_new()) {
  if (loop_) pa_mainloop_set_poll_func(loop_, &PulseLoop::poll, this);
}

PulseLoop::~PulseLoop() {
  stop();
  if (loop_) pa_mainloop_free(loop_);
}

pa_mainloop_api* PulseLoop::api() { return pa_mainloop_get_api(loop_); }

bool PulseLoop::start() {
  if (!loop_ || thread_.joinable()) return false;
  quit_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void PulseLoop::stop() {
  if (!thread_.joinable()) return;
  lock();
  quit_ = true;
  // Breaks a blocked poll so the loop rechecks quit_.
  pa_mainloop_wakeup(loop_);
  unlock();
  thread_.join();
}

void PulseLoop::wait() {
  // adopt_lock and release() leave the caller's own lock held on return.
  std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
  wakeup_.wait(held);
  held.release();
}

void PulseLoop::run() {
  lock();
  while (!quit_) {
    if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
  }
  unlock();
}

// Called by the loop with the lock held; waits for the server without it.
int PulseLoop::poll(pollfd* fds, unsigned long count, int timeout_ms, void* self) {
  auto* loop = static_cast<PulseLoop*>(self);
  loop->unlock();
  // A zero-timeout check comes first, so waiting data is taken at once, without a nap.
  int ready = ::poll(fds, count, 0);
  if (ready == 0 && timeout_ms != 0) {
    const int batch_ms = loop->batch_ms_.load();
    if (batch_ms > 0) {
      // With 20 ms batches and 5 ms left, the nap is 5 ms and the second poll no longer blocks.
      const int nap_ms = timeout_ms < 0 ? batch_ms : std::min(batch_ms, timeout_ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(nap_ms));
      if (timeout_ms > 0) timeout_ms -= nap_ms;
    }
    ready = ::poll(fds, count, timeout_ms);
  }
  const int poll_error = errno;  // the loop tells an interruption from a failure by it
  loop->lock();
  errno = poll_error;
  return ready;
}

}  // namespace capturon
