#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "log/log_record.h"
#include "queue/message_queue.h"
#include "runtime/auto_buffer.h"
#include "transport/task/dynamic_timeout.h"
#include "transport/task/task_end_callback.h"
#include "transport/task/task_list.h"

namespace norq::transport {

/// What the long-link and the short-link task manager do alike: they hold tasks by priority, check their time-outs and
/// send what waits in a loop that rests while there is no task, and end every task exactly once unless it is stopped or
/// cleared.
///
/// Everything runs on the thread of the queue given at construction. The hooks must be set before the first task. A
/// hook or an upcall may query the manager, but must not change or destroy it, except where it says otherwise.
class TaskManager {
 public:
  static constexpr int64_t kRunLoopPeriodMs = 1000;
  /// The pause before a failed attempt is repeated.
  static constexpr uint64_t kRetryIntervalMs = 1000;

  virtual ~TaskManager() = default;

  bool HasTask(uint32_t taskid) const;
  size_t TaskCount() const { return lst_cmd_.size(); }
  /// Failed attempts since the last success.
  int ConsecutiveFailCount() const { return consecutive_fail_count_; }

  TaskEndCallback fun_callback_;
  /// A response asked for the running tasks of both managers to be retried. It is expected to call their `RetryTasks`.
  std::function<void(ErrCmdType type, int code, int fail_handle, uint32_t source_taskid)> fun_notify_retry_all_tasks;
  /// True when the task may be sent with these bytes.
  std::function<bool(const Task& task, const void* bytes, int length)> fun_anti_avalanche_check_;

 protected:
  using ProfilePtr = std::shared_ptr<const ConnectProfile>;

  /// How an attempt went.
  struct Outcome {
    /// The share of one task in a failure of many: only the task that caused it, if one did, gets the code.
    Outcome SharedWith(const Task& task, uint32_t source_taskid) const {
      return {type, source_taskid == kInvalidTaskId || source_taskid == task.taskid ? code : 0, fail_handle};
    }
    LogLevel log_level() const { return type == kEctOK ? LogLevel::kInfo : LogLevel::kWarn; }

    ErrCmdType type;
    int code;
    int fail_handle;
  };
  static constexpr Outcome kManagerDestroyed = {kEctInternal, kErrReset, kTaskFailHandleFinal};
  static constexpr Outcome kOutOfTime = {kEctInternal, kErrTaskTimeout, kTaskFailHandleTaskTimeout};

  struct Request {
    AutoBuffer body;
    AutoBuffer extension;
  };

  /// Asks the application at most once in a pass whether it is authenticated.
  class AuthGate {
   public:
    /// With `log_refusals` false a held task leaves no line.
    explicit AuthGate(bool log_refusals) : log_refusals_(log_refusals) {}
    bool Admits(const Task& task);

   private:
    const bool log_refusals_;
    std::optional<bool> authed_;
  };

  /// `run_loop_name` is a literal.
  TaskManager(ChannelSelect link_kind, DynamicTimeout& dyn_timeout, MessageQueue::QueueId_t queue,
              const char* run_loop_name);

  /// Queues the task and runs the loop.
  void Accept(const Task& task);
  void __RunLoop();
  virtual void __RunOnTimeout() = 0;
  virtual void __RunOnStartTask() = 0;

  /// Ends or retries an attempt for a reason that did not come from its link.
  virtual void Abort(QueuedTask& record, const Outcome& outcome) = 0;
  /// Aborts every attempt in flight with `kErrRedo`.
  void RedoRunningTasks();

  // The steps of an attempt.

  /// Has the application build the request and the limits check it. False when either refused: the task has ended.
  bool BuildRequest(QueuedTask& record, Request& request);
  /// Sets the attempt's time-outs. `sent` requests are ahead of it.
  void BeginAttempt(QueuedTask& record, const Request& request, size_t sent);
  void MarkRunning(QueuedTask& record, uintptr_t running_id);
  void NoteSent(QueuedTask& record);
  void NoteReceived(QueuedTask& record, size_t cached_size, size_t total_size);
  /// Has the application decode the response. Nothing when it asked for all tasks to be retried, which has then been
  /// done: the record may be gone.
  std::optional<Outcome> DecodeResponse(QueuedTask& record, const AutoBuffer& body, const AutoBuffer& extension);

  /// Counts the attempt's outcome. True when the task is to `Retry`, false when it is to `ReportEnd`.
  bool CloseAttempt(QueuedTask& record, const Outcome& outcome, ProfilePtr profile);
  void Retry(QueuedTask& record, const Outcome& outcome);
  /// The caller then erases the record.
  void ReportEnd(QueuedTask& record, const Outcome& outcome);

  // The pieces that the log lines of closed attempts share.
  static void LogServer(LogRecord& line, const ConnectProfile& profile);
  /// The size of the response is `received`, followed by "/" and `received_so_far` if that is given.
  static void LogCost(LogRecord& line, const QueuedTask& record, size_t received,
                      std::optional<uint32_t> received_so_far, uint32_t connect_ms);

  MessageQueue::HandlerGuard handler_;
  TaskList lst_cmd_;
  DynamicTimeout& dyn_timeout_;

 private:
  void ScheduleRunLoop();
  void StoreProgress(QueuedTask& record, size_t cached_size, size_t total_size, uint64_t now);

  const ChannelSelect link_kind_;
  const char* const run_loop_name_;
  bool run_loop_scheduled_ = false;
  int consecutive_fail_count_ = 0;
};

}  // namespace norq::transport
