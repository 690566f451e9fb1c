/*
 * Blocks waiters until the wake count changes or the deadline passes, so a spurious wake-up goes
 * unnoticed.
 */
#include "runtime/condition.h"

#include <utility>

namespace norq {

void Condition::wake_all(bool set_pending) {
  const std::lock_guard state_lock(mutex_);
  wake_pending_ |= set_pending;
  ++wake_count_;
  condition_.notify_all();
}

int Condition::Block(std::unique_lock<std::mutex> state_lock, uint64_t deadline) {
  if (std::exchange(wake_pending_, false)) return kTimedOut;
  const auto woken = [this, before = wake_count_] { return wake_count_ != before; };
  if (deadline == platform::kNoDeadline) {
    condition_.wait(state_lock, woken);
  } else {
    platform::WaitUntil(deadline, [&](auto span) { return condition_.wait_for(state_lock, span, woken); });
  }
  // A pending mark set during this wait is used up with it, or it would cut the next wait short.
  wake_pending_ = false;
  return woken() ? kWoken : kTimedOut;
}

}  // namespace norq
