#include "runtime/thread.h"

#include <system_error>
#include <thread>
#include <utility>

#include "runtime/condition.h"

namespace norq {

/// What the `Thread` object and its running thread share.
struct Thread::RunableRef {
  void Run(std::optional<uint64_t> not_before_tick) {
    LockGuard lock(mutex);
    runner = std::this_thread::get_id();
    if (not_before_tick) changed.wait_until(lock, *not_before_tick, [this] { return delay_cancelled; });
    if (!not_before_tick || !delay_cancelled) {
      lock.unlock();
      RunGuarded(target);
      lock.lock();
    }
    runner = {};
    isended = true;
    ++ended_runs;
    changed.wake_all(lock);
  }

  SysMutex mutex;
  Condition changed;
  Runnable target;         ///< Replaced only between runs.
  std::thread::id runner;  ///< While a run is under way.
  uint64_t ended_runs = 0;
  bool isended = true;
  bool delay_cancelled = false;
};

Thread::Thread(Runnable target, const char* /*name*/) : m_runableref(std::make_shared<RunableRef>()) {
  m_runableref->target = std::move(target);
}

int Thread::start(bool* started) { return Launch(nullptr, std::nullopt, started); }

int Thread::start(Runnable target, bool* started) { return Launch(std::move(target), std::nullopt, started); }

int Thread::start_delayed(uint64_t delay_ms) { return Launch(nullptr, DeadlineAfterMs(delay_ms), nullptr); }

int Thread::Launch(Runnable new_target, std::optional<uint64_t> not_before_tick, bool* started) {
  if (started != nullptr) *started = false;
  RunableRef& record = *m_runableref;
  const LockGuard lock(record.mutex);
  if (!record.isended) return 0;
  if (new_target) record.target.swap(new_target);
  try {
    std::thread([shared = m_runableref, not_before_tick] { shared->Run(not_before_tick); }).detach();
  } catch (const std::system_error& error) {
    NORQ_ASSERT_FAILED("thrd_success == ret");
    return error.code().value();
  }
  record.isended = false;
  record.delay_cancelled = false;
  if (started != nullptr) *started = true;
  return 0;
}

void Thread::cancel_delayed() {
  LockGuard lock(m_runableref->mutex);
  m_runableref->delay_cancelled = true;
  m_runableref->changed.wake_all(lock);
}

void Thread::join() {
  RunableRef& record = *m_runableref;
  LockGuard lock(record.mutex);
  if (record.runner == std::this_thread::get_id()) return;
  const uint64_t awaited = record.ended_runs + (record.isended ? 0 : 1);
  while (record.ended_runs < awaited) record.changed.wait(lock);
}

bool Thread::isended() const {
  const LockGuard lock(m_runableref->mutex);
  return m_runableref->isended;
}

}  // namespace norq
