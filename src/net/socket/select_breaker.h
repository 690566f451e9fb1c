#pragma once

#include <atomic>

#include "platform/poll.h"
#include "runtime/lock.h"

namespace norq {

/// Lets any thread end the waits of a `SocketSelect`. A trigger holds until it is reset, so one that comes before the
/// wait is not lost. A breaker without an event counts as triggered.
class SelectBreaker {
 public:
  SelectBreaker() { Create(); }

  /// Makes a fresh, untriggered event. Like `CloseEvent`, only for the owner and while no wait is in progress.
  bool Create();
  void CloseEvent();

  /// Costs no system call when the breaker is triggered already.
  bool Trigger();
  bool Reset();

  bool IsTriggered() const { return m_triggered; }
  bool IsCreateSuc() const { return m_create_success; }
  /// The error of the latest failure since the event was created; 0 when nothing has failed.
  int LastError() const { return m_last_error; }

  /// Set by tests only: runs on the clearing thread whenever a breaker is about to take its lock to be cleared, so that
  /// a test can hold a wait there while another thread triggers. Unset, it costs the load of a null pointer.
  static inline constinit std::atomic<void (*)(const SelectBreaker&)> before_clear_for_test{nullptr};

 private:
  friend class SocketSelect;

  /// `IsTriggered` and `Reset` in one step, so that no trigger falls between them.
  bool TakeTrigger();
  /// Every clear takes the lock through here.
  [[nodiscard]] LockGuard<SysMutex> LockToClear();
  bool ResetLocked();
  bool Succeeded(int error, const char* expression);

  SysMutex mutex_;
  platform::WakeEvent m_event;
  std::atomic<bool> m_create_success = false;
  std::atomic<bool> m_triggered = false;
  std::atomic<int> m_last_error = 0;
};

}  // namespace norq
