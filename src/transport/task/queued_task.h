#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/connect_profile.h"
#include "transport/error_codes.h"
#include "transport/task/dynamic_timeout.h"
#include "transport/task_record.h"

namespace norq::transport {

/// The shared, empty profile of an attempt that has no connection.
const std::shared_ptr<const ConnectProfile>& NoConnectionProfile();

/// One try at a task. A tick is 0 until its event has happened.
struct AttemptRecord {
  /// The connection that carried it; stored when it ends, and never null.
  std::shared_ptr<const ConnectProfile> profile = NoConnectionProfile();
  uint64_t queued_tick = 0;  ///< The request was handed to the link.
  uint64_t first_sent_tick = 0;
  uint64_t last_sent_tick = 0;
  uint64_t last_recv_tick = 0;
  uint64_t rw_timeout = 0;
  uint64_t first_pkg_timeout = 0;
  uint32_t send_size = 0;
  uint32_t recv_size = 0;   ///< Of the response so far.
  uint32_t recv_total = 0;  ///< Of the whole response, as the link announced it.
  ErrCmdType err_type = kEctOK;
  int err_code = 0;
};

/// A task from the moment a task manager accepts it to its end. Spans and time-outs are milliseconds.
struct QueuedTask {
  explicit QueuedTask(Task accepted);

  bool IsRunning() const { return running_id != 0; }
  bool IsRetry() const { return task.retrycount > retries_left; }

  /// Makes the record ready to be sent again.
  void ResetAttempt();
  /// Notes, for the retries that are left, the status under which the failed attempt was sent.
  void CarryOverField();

  bool IsOutOfTime(uint64_t now) const;
  // The clocks of an attempt start when its link begins to write it.
  bool IsFirstPkgLate(uint64_t now) const;
  bool IsNextPkgLate(uint64_t now) const;
  bool IsReadWriteLate(uint64_t now) const;
  /// Before this tick none of the four tests above holds, on any network.
  uint64_t EarliestTimeoutTick() const;

  Task task;
  AttemptRecord attempt;
  /// 0 unless an attempt is in flight; then 1 on the long link, and the worker's identity on a short link.
  uintptr_t running_id = 0;
  uint64_t timeout_span;  ///< For the whole task, from `start_tick`.
  uint64_t start_tick;
  uint64_t end_tick = 0;
  uint64_t retry_after_tick = 0;  ///< Short link only: where `retry_wait` begins.
  int32_t retries_left;
  bool no_retry = false;  ///< Short link only: the worker ruled a retry out.
  DynamicTimeoutStatus dyn_status_on_failure = kDynTimeoutNone;
  DynamicTimeoutStatus dyn_status_on_send = kDynTimeoutNone;
  bool antiavalanche_checked = false;  ///< Long link only: the request has passed the limits once.
  bool use_proxy = false;              ///< Short link only.
  uint64_t retry_wait = 0;             ///< Short link only.
  ErrCmdType end_err_type = kEctOK;
  /// For a task that was answered, what the task-end callback returned; for any other, the code of its end.
  int end_err_code = 0;
  int32_t link_kind = 0;                ///< The `ChannelSelect` bit of its manager.
  std::vector<AttemptRecord> attempts;  ///< Those that are over, oldest first.

 private:
  bool IsAwaitingResponse() const { return IsRunning() && attempt.last_sent_tick != 0; }
};

/// The order in which tasks are sent; those of one priority go in order of arrival.
inline bool __TaskPriorityLess(const Task& first, const Task& second) { return first.priority < second.priority; }

}  // namespace norq::transport
