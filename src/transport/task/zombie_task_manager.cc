/*
 * Keeps tasks in a list and hands them back through fun_start_task_, either at once in RedoTasks
 * or from a periodic check when task and core have both waited long enough. SaveTask sets up that
 * check, and __TimerChecker cancels it when it leaves the list empty. Both ways out test the
 * remaining time first, so a task whose time is used up goes to fun_callback_ instead of being
 * started.
 */
#include "transport/task/zombie_task_manager.h"

#include <algorithm>
#include <utility>

#include "log/log.h"
#include "transport/task/queued_task.h"

namespace norq::transport {

namespace mq = MessageQueue;

ZombieTaskManager::ZombieTaskManager(mq::QueueId_t queue) : handler_(mq::RegisterAsyncHandler(queue)) {
  NORQ_LOG_INFO("handler:(%_,%_)", handler_.id().queue, handler_.id().seq);
}

ZombieTaskManager::~ZombieTaskManager() {
  // The handler goes first, so that no check runs while the list is walked here and then
  // destroyed.
  handler_.ReleaseAndWait();
  for (const KeptTask& kept : kept_tasks_) End(kept.task, kErrReset, TickSpanMs(kept.keeping_tick));
}

bool ZombieTaskManager::SaveTask(const Task& task, uint32_t cost_ms) {
  // Compares by value across signedness: an unset total_timetout of -1 is below any cost and is
  // refused, as is 5000 after a cost of 5000. What passes has at least 1 ms left, which keeps the
  // subtraction below positive and the unsigned cast in IsOutOfTime valid.
  if (task.network_status_sensitive || std::cmp_less_equal(task.total_timetout, cost_ms)) return false;

  Task& copy = kept_tasks_.emplace_back(KeptTask{task, CurrentTickMs()}).task;
  copy.retrycount = 0;
  copy.total_timetout -= static_cast<int32_t>(cost_ms);
  NORQ_LOG_INFO("task end callback zombie savetask cgi:%_, cmdid:%_, taskid:%_", task.cgi, task.cmdid, task.taskid);

  // One periodic check serves all kept tasks. Its kind, taken from this object, is the one that
  // __TimerChecker cancels.
  mq::SingletonMessage(false, handler_.id(),
                       mq::Message(
                           mq::KindOf(this), [this] { __TimerChecker(); }, "ZombieTaskManager::__TimerChecker"),
                       {.type = mq::kPeriod, .after = kCheckPeriodMs, .period = kCheckPeriodMs});
  return true;
}

void ZombieTaskManager::RedoTasks() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  __StartTask();
}

bool ZombieTaskManager::HasTask(uint32_t taskid) const {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  return Find(taskid) != kept_tasks_.end();
}

bool ZombieTaskManager::StopTask(uint32_t taskid) {
  const auto kept = Find(taskid);
  if (kept == kept_tasks_.end()) return false;
  NORQ_LOG_INFO("find the task taskid:%0", taskid);
  kept_tasks_.erase(kept);
  return true;
}

void ZombieTaskManager::__TimerChecker() {
  NORQ_ASSERT(fun_callback_);
  const uint64_t now = CurrentTickMs();
  // Settled once for the pass: if restarting a task calls NoteNetCoreStart, the others that are
  // due still go in this pass.
  const bool core_is_quiet = TickSpanMs(last_netcore_start_tick_, now) >= kZombieRestartDelay;

  for (auto kept = kept_tasks_.begin(); kept != kept_tasks_.end();) {
    Task& task = kept->task;
    const uint64_t kept_ms = TickSpanMs(kept->keeping_tick, now);
    // Time is tested before the restart delay, so only a task kept with more than 60,000 ms left
    // can be restarted from here. One with 50,000 ms left ends at the first check that finds them
    // used up, unless RedoTasks comes earlier.
    if (kept->IsOutOfTime(kept_ms)) {
      NORQ_LOG_INFO("task end callback zombie timeout cgi:%_, cmdid:%_, taskid:%_, err(%_, %_), cost:%_", task.cgi,
                    task.cmdid, task.taskid, kEctInternal, kErrTaskTimeout, kept_ms);
      End(task, kErrTaskTimeout, kept_ms);
    } else if (kept_ms >= kZombieRestartDelay && core_is_quiet) {
      Restart(task, kept_ms);
    } else {
      ++kept;
      continue;
    }
    // Erasing comes after the hook has returned, because `task` refers into this entry.
    kept = kept_tasks_.erase(kept);
  }

  if (kept_tasks_.empty()) mq::CancelKind(handler_.id(), mq::KindOf(this));
}

void ZombieTaskManager::__StartTask() {
  NORQ_ASSERT(fun_start_task_);
  // The list is emptied before any hook runs, so a task that is saved again during the pass lands
  // in the new list and is not started twice. The sort is stable: tasks of equal priority keep
  // their order of keeping.
  std::list<KeptTask> leaving = std::exchange(kept_tasks_, {});
  leaving.sort(
      [](const KeptTask& first, const KeptTask& second) { return __TaskPriorityLess(first.task, second.task); });

  for (KeptTask& kept : leaving) {
    Task& task = kept.task;
    const uint64_t kept_ms = TickSpanMs(kept.keeping_tick);
    if (kept.IsOutOfTime(kept_ms)) {
      NORQ_LOG_INFO("task end callback zombie start timeout cgi:%_, cmdid:%_, taskid:%_, err(%_, %_), cost:%_",
                    task.cgi, task.cmdid, task.taskid, kEctInternal, kErrTaskTimeout, kept_ms);
      End(task, kErrTaskTimeout, kept_ms);
    } else {
      Restart(task, kept_ms);
    }
  }
}

void ZombieTaskManager::Restart(Task& task, uint64_t kept_ms) {
  NORQ_LOG_INFO("task start zombie cgi:%_, cmdid:%_, taskid:%_,", task.cgi, task.cmdid, task.taskid);
  // Both callers have ruled out that the time is used up, so at least 1 ms remains: 10,000 ms left
  // and 4000 kept give 6000.
  task.total_timetout -= static_cast<int32_t>(kept_ms);
  fun_start_task_(task);
}

void ZombieTaskManager::End(const Task& task, int code, uint64_t kept_ms) {
  // The time reported counts from the moment of keeping; the cost_ms given to SaveTask is not in
  // it.
  fun_callback_(kEctInternal, code, kTaskFailHandleFinal, task, static_cast<uint32_t>(kept_ms));
}

std::list<ZombieTaskManager::KeptTask>::const_iterator ZombieTaskManager::Find(uint32_t taskid) const {
  return std::ranges::find(kept_tasks_, taskid, [](const KeptTask& kept) { return kept.task.taskid; });
}

}  // namespace norq::transport
