#include "net/socket/select_breaker.h"

#include "log/log.h"

namespace norq {

bool SelectBreaker::Create() {
  const LockGuard lock(mutex_);
  m_last_error = 0;
  m_create_success = Succeeded(m_event.Open(), "m_create_success");
  m_triggered = !m_create_success;
  return m_create_success;
}

void SelectBreaker::CloseEvent() {
  const LockGuard lock(mutex_);
  m_event.Close();
  m_triggered = true;
}

bool SelectBreaker::Trigger() {
  const LockGuard lock(mutex_);
  if (m_triggered && m_event.handle() != platform::kInvalidSocket) return true;
  // Raised first: the thread that the event wakes may read the flag without the lock.
  const bool was_triggered = m_triggered.exchange(true);
  if (Succeeded(m_event.Set(), "ret")) return true;
  m_triggered = was_triggered;
  return false;
}

bool SelectBreaker::Reset() {
  const LockGuard lock = LockToClear();
  return ResetLocked();
}

bool SelectBreaker::TakeTrigger() {
  const LockGuard lock = LockToClear();
  const bool triggered = m_triggered;
  ResetLocked();
  return triggered;
}

LockGuard<SysMutex> SelectBreaker::LockToClear() {
  if (const auto hook = before_clear_for_test.load(std::memory_order_relaxed)) [[unlikely]] {
    hook(*this);
  }
  return LockGuard(mutex_);
}

bool SelectBreaker::ResetLocked() {
  if (m_triggered && Succeeded(m_event.Clear(), "ret")) m_triggered = false;
  return !m_triggered;
}

bool SelectBreaker::Succeeded(int error, const char* expression) {
  if (error == 0) return true;
  m_last_error = error;
  NORQ_ASSERT_FAILED(expression, "%_, %_", error, platform::SocketErrorText(error));
  return false;
}

}  // namespace norq
