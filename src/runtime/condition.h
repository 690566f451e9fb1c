#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/environment.h"
#include "runtime/lock.h"
#include "runtime/tick.h"

namespace norq {

/// A condition variable on the library's clock. It never wakes a waiter without a `wake_all`.
class Condition {
 public:
  static constexpr int kWoken = 0;
  static constexpr int kTimedOut = 138;

  template <class Mutex>
  void wait(LockGuard<Mutex>& lock) {
    wait_until(lock, platform::kNoDeadline);
  }

  /// Returns `kWoken` or `kTimedOut`. A pending wake-up ends the wait at once, as `kTimedOut`.
  template <class Mutex>
  int wait(LockGuard<Mutex>& lock, uint64_t milliseconds) {
    return wait_until(lock, DeadlineAfterMs(milliseconds));
  }

  /// The same, up to a tick.
  template <class Mutex>
  int wait_until(LockGuard<Mutex>& lock, uint64_t deadline) {
    NORQ_ASSERT(lock.islocked());
    // Taken before the caller's lock is released, so that no wake-up slips in between.
    std::unique_lock state_lock(mutex_);
    const bool was_locked = lock.islocked();
    if (was_locked) lock.unlock();
    const int result = Block(std::move(state_lock), deadline);
    if (was_locked) lock.lock();
    return result;
  }

  /// Waits until `ready()`, which is called under the lock, or the deadline. Returns the last answer of `ready`.
  template <class Mutex, class Predicate>
  bool wait_until(LockGuard<Mutex>& lock, uint64_t deadline, Predicate ready) {
    while (!ready()) {
      if (wait_until(lock, deadline) == kTimedOut) return ready();
    }
    return true;
  }

  /// With `set_pending`, a wake-up that finds no waiter ends the next wait instead of being lost.
  void wake_all(bool set_pending = false);

  template <class Mutex>
  void wake_all(LockGuard<Mutex>& lock) {
    NORQ_ASSERT(lock.islocked());
    wake_all();
  }

 private:
  int Block(std::unique_lock<std::mutex> state_lock, uint64_t deadline);

  std::mutex mutex_;
  std::condition_variable condition_;
  uint64_t wake_count_ = 0;
  bool wake_pending_ = false;
};

}  // namespace norq
