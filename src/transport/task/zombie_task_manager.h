#pragma once

#include <cstdint>
#include <functional>
#include <list>

#include "queue/message_queue.h"
#include "runtime/tick.h"
#include "transport/task/task_end_callback.h"
#include "transport/task_record.h"

namespace norq::transport {

/// Keeps failed tasks that still have time, and starts them again when the network can be expected to work.
///
/// Everything runs on the thread of the queue given at construction. The hooks must be set before the first task is
/// kept, and must not change or destroy the keeper.
class ZombieTaskManager {
 public:
  /// How long a task must have been kept, and no new task accepted, before the task is started again unasked.
  static constexpr uint64_t kZombieRestartDelay = 60'000;
  static constexpr int64_t kCheckPeriodMs = 3000;

  explicit ZombieTaskManager(MessageQueue::QueueId_t queue);
  /// Ends the kept tasks with `kErrReset`.
  ~ZombieTaskManager();

  /// False when the task is sensitive to the network or has no time left after `cost_ms`; its end is then the caller's
  /// to report.
  bool SaveTask(const Task& task, uint32_t cost_ms);
  /// Starts every kept task again, by priority, or ends it if its time is used up.
  void RedoTasks();
  bool HasTask(uint32_t taskid) const;
  /// Forgets the task without an end. False when it is not kept.
  bool StopTask(uint32_t taskid);
  /// Forgets every task without an end.
  void DropAllTasks() { kept_tasks_.clear(); }
  /// A task manager has accepted a task.
  void NoteNetCoreStart() { last_netcore_start_tick_ = CurrentTickMs(); }

  /// Takes a task back, with no retries and the time that it has left. It must not lose the task.
  std::function<void(const Task&)> fun_start_task_;
  TaskEndCallback fun_callback_;

 private:
  struct KeptTask {
    bool IsOutOfTime(uint64_t kept_ms) const { return kept_ms >= static_cast<uint64_t>(task.total_timetout); }

    Task task;  ///< Its `total_timetout` is what was left at `keeping_tick`.
    uint64_t keeping_tick;
  };

  void __TimerChecker();
  void __StartTask();
  void Restart(Task& task, uint64_t kept_ms);
  void End(const Task& task, int code, uint64_t kept_ms);
  std::list<KeptTask>::const_iterator Find(uint32_t taskid) const;

  MessageQueue::HandlerGuard handler_;
  std::list<KeptTask> kept_tasks_;  ///< In the order of keeping.
  uint64_t last_netcore_start_tick_ = CurrentTickMs();
};

}  // namespace norq::transport
