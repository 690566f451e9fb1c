#pragma once

#include <cstdint>
#include <functional>
#include <typeinfo>
#include <utility>

#include "runtime/condition.h"
#include "runtime/lock.h"

namespace norq::MessageQueue {

/// How a run loop waits and is woken. `lock` holds the registry lock.
class RunloopCond {
 public:
  virtual ~RunloopCond() = default;

  virtual const std::type_info& StrategyType() const = 0;
  /// Waits until woken, at most until `milliseconds` after the tick `since`, and releases the lock meanwhile.
  virtual void WaitFor(LockGuard<SysMutex>& lock, uint64_t since, uint64_t milliseconds) = 0;
  /// May leave the lock released.
  virtual void Wake(LockGuard<SysMutex>& lock) = 0;
};

/// The default strategy.
class Cond final : public RunloopCond {
 public:
  const std::type_info& StrategyType() const override { return typeid(Cond); }
  void WaitFor(LockGuard<SysMutex>& lock, uint64_t since, uint64_t milliseconds) override {
    condition_.wait_until(lock, since + milliseconds);
  }
  void Wake(LockGuard<SysMutex>& lock) override {
    // Waking a thread takes long enough to hold up every other queue.
    lock.unlock();
    condition_.wake_all();
  }

 private:
  Condition condition_;
};

/// Runs the calling thread's queue. Loops nest; the queue ends when its outermost loop returns.
class RunLoop {
 public:
  /// Each pass calls `duty`, then asks `breaker` whether to return. Both run under the registry lock, so they must not
  /// call the queue operations.
  explicit RunLoop(std::function<bool()> breaker = nullptr, std::function<void()> duty = nullptr)
      : breaker_(std::move(breaker)), duty_(std::move(duty)) {}

  void Run();

 private:
  std::function<bool()> breaker_;
  std::function<void()> duty_;
};

}  // namespace norq::MessageQueue
