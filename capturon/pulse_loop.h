#pragma once
// The sound-server client's event loop on a thread of its own, locked like libpulse's threaded
// main loop (callbacks run under the lock; other threads take it to call into libpulse), with
// one addition: while capturing, it can answer the server in batches. A monitor of an output
// that plays at low latency (a video call) sends a few milliseconds of sound at a time, and
// waking up for each of those hundreds of packets a second costs more processor time than the
// whole recording. Batched, the loop sleeps for a period whenever nothing is waiting and then
// takes everything that arrived meanwhile in one go; the sound waits in the server's buffers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct pa_mainloop;
struct pa_mainloop_api;
struct pollfd;

namespace capturon {

class PulseLoop {
 public:
  PulseLoop();
  ~PulseLoop();  // stops the thread; the caller must not hold the lock
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  bool valid() const { return loop_ != nullptr; }
  pa_mainloop_api* api();
  bool start();
  // Stops the thread once it has finished what it is doing; the caller must not hold the lock.
  void stop();

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  // With the lock held: releases it until signal() is called, then holds it again.
  void wait();
  // From a callback (under the lock): wakes every wait().
  void signal() { wakeup_.notify_all(); }
  // Zero answers every packet at once (the default).
  void set_batching(std::chrono::milliseconds period) { batch_ms_ = int(period.count()); }

 private:
  static int poll(pollfd* fds, unsigned long count, int timeout_ms, void* self);
  void run();

  pa_mainloop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::thread thread_;
  bool quit_ = false;  // under the lock
  std::atomic<int> batch_ms_{0};
};

}  // namespace capturon
