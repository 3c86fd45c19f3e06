#pragma once
// A mutex around shared state that stays broken once a task failed while holding it.
//
// A task that leaves the guarded section by an exception may have left the state half
// changed; every later user is refused for the rest of the run and answers its owner's text
// ("Tresor nicht verfügbar", "poisoned lock: another task failed inside", ...).

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace tavrino {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class BreakableLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->broken_.store(true);
      }
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class BreakableLock;
    explicit Guard(BreakableLock* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    BreakableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  BreakableLock() = default;
  template <class... Args>
  explicit BreakableLock(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  BreakableLock(const BreakableLock&) = delete;
  BreakableLock& operator=(const BreakableLock&) = delete;

  // Empty when the lock is broken; the caller answers its own text.
  std::optional<Guard> lock() {
    Guard guard(this);
    if (broken_.load()) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  bool broken() const { return broken_.load(); }
  // Breaks the lock as a failed task would; lets tests reach the broken-lock answers.
  void break_for_test() { broken_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

}  // namespace tavrino
