#include "transport/task/queued_task.h"

#include <algorithm>
#include <utility>

#include "runtime/no_destructor.h"
#include "runtime/tick.h"
#include "transport/task/task_timeouts.h"

namespace norq::transport {

const std::shared_ptr<const ConnectProfile>& NoConnectionProfile() {
  static const NoDestructor<std::shared_ptr<const ConnectProfile>> profile(std::make_shared<ConnectProfile>());
  return *profile;
}

QueuedTask::QueuedTask(Task accepted)
    : task(std::move(accepted)),
      timeout_span(WholeTaskTimeout(task)),
      start_tick(CurrentTickMs()),
      retries_left(task.retrycount) {}

void QueuedTask::ResetAttempt() {
  attempt = {};
  running_id = 0;
}

void QueuedTask::CarryOverField() {
  if (retries_left > 0) dyn_status_on_failure = dyn_status_on_send;
}

bool QueuedTask::IsOutOfTime(uint64_t now) const { return TickSpanMs(start_tick, now) >= timeout_span; }

bool QueuedTask::IsFirstPkgLate(uint64_t now) const {
  return IsAwaitingResponse() && attempt.last_recv_tick == 0 &&
         TickSpanMs(attempt.last_sent_tick, now) >= attempt.first_pkg_timeout;
}

bool QueuedTask::IsNextPkgLate(uint64_t now) const {
  return IsAwaitingResponse() && attempt.last_recv_tick != 0 &&
         TickSpanMs(attempt.last_recv_tick, now) >= PkgPkgTimeout();
}

bool QueuedTask::IsReadWriteLate(uint64_t now) const {
  return IsAwaitingResponse() && TickSpanMs(attempt.last_sent_tick, now) >= attempt.rw_timeout;
}

uint64_t QueuedTask::EarliestTimeoutTick() const {
  const uint64_t whole_task = start_tick + timeout_span;
  if (!IsAwaitingResponse()) return whole_task;
  const uint64_t next_pkg = attempt.last_recv_tick == 0 ? attempt.last_sent_tick + attempt.first_pkg_timeout
                                                        : attempt.last_recv_tick + kShortestPkgPkgTimeoutMs;
  return std::min({whole_task, next_pkg, attempt.last_sent_tick + attempt.rw_timeout});
}

}  // namespace norq::transport
