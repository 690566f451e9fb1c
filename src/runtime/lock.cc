/*
 * Holds the waiting paths of both locks, which spin on a processor hint before they give up the
 * core.
 */
#include "runtime/lock.h"

#include <thread>

#include "platform/process.h"

namespace norq {

void SysMutex::LockContended() {
  for (int spins = 0; spins < spins_before_sleep_; ++spins) {
    platform::SpinWaitHint();
    if (!held_.load(std::memory_order_relaxed) && mutex_.try_lock()) return;
  }
  mutex_.lock();
}

void YieldSpinLock::lock() {
  constexpr int kFirstSpins = 2;
  constexpr int kYieldAtSpins = 16;
  int spins = kFirstSpins;
  while (held_.exchange(true, std::memory_order_acquire)) {
    // Waits 2, 4, then 8 hints between tries; on reaching 16 it yields and starts again at 2.
    if (spins < kYieldAtSpins) {
      for (int i = 0; i < spins; ++i) platform::SpinWaitHint();
      spins *= 2;
    } else {
      std::this_thread::yield();
      spins = kFirstSpins;
    }
  }
}

}  // namespace norq
