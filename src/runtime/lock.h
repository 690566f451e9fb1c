#pragma once

#include <atomic>
#include <mutex>

#include "log/log.h"

namespace norq {

/// A blocking mutex that spins before it sleeps, as most locks are held for less than it takes to wake a thread. Not
/// recursive.
class SysMutex {
 public:
  /// Spins for a few microseconds. More would be wasted where the holder has just woken the waiter on its own core.
  constexpr SysMutex() = default;
  constexpr explicit SysMutex(int spins_before_sleep) : spins_before_sleep_(spins_before_sleep) {}

  void lock() {
    if (!mutex_.try_lock()) LockContended();
    held_.store(true, std::memory_order_relaxed);
  }
  void unlock() {
    held_.store(false, std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  void LockContended();

  static constexpr int kUsualSpins = 150;

  const int spins_before_sleep_ = kUsualSpins;
  std::mutex mutex_;
  /// Only a hint, which lets a waiter spin without writing to the mutex.
  std::atomic<bool> held_{false};
};

/// For a few instructions' worth of work: spins briefly, then yields. Not recursive.
class YieldSpinLock {
 public:
  void lock();
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

/// Holds a `SysMutex` or a `YieldSpinLock` for a scope. Locking or unlocking twice logs an assertion and does nothing.
template <class Mutex>
class LockGuard {
 public:
  explicit LockGuard(Mutex& mutex, bool lock_now = true) : mutex_(mutex) {
    if (lock_now) lock();
  }
  ~LockGuard() {
    if (islocked_) mutex_.unlock();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

  void lock() {
    NORQ_ASSERT(!islocked_);
    if (!islocked_) mutex_.lock();
    islocked_ = true;
  }
  void unlock() {
    NORQ_ASSERT(islocked_);
    if (islocked_) mutex_.unlock();
    islocked_ = false;
  }
  bool islocked() const { return islocked_; }

 private:
  Mutex& mutex_;
  bool islocked_ = false;
};

}  // namespace norq
