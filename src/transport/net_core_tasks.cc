// NetCore: starting, stopping and finding tasks.

#include <algorithm>
#include <utility>

#include "app/active_logic.h"
#include "app/network_info.h"
#include "log/log.h"
#include "transport/longlink/long_link_connect_monitor.h"
#include "transport/net_core.h"
#include "transport/task/long_link_task_manager.h"
#include "transport/task/short_link_task_manager.h"
#include "transport/task/zombie_task_manager.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

constexpr int32_t kMaxServerCostMs = 120'000;
constexpr int32_t kMaxRetryCount = 30;
constexpr int32_t kMaxTotalTimeoutMs = 600'000;
constexpr int32_t kDefaultRetryCount = 1;
/// For this long after coming to the foreground, the user is taken to be waiting for a task.
constexpr uint64_t kForegroundWindowMs = 900'000;

void DescribeTask(const Task& task, LogRecord& record) {
  NORQ_LOG_INTO(record, LogLevel::kInfo,
                "task start long short taskid:%0, cmdid:%1, need_authed:%2, cgi:%3, channel_select:%4, limit_flow:%5, ",
                task.taskid, task.cmdid, task.need_authed, task.cgi, task.channel_select, task.limit_flow);
  NORQ_LOG_INTO(record, LogLevel::kInfo,
                "host:%_, send_only:%_, cmdid:%_, server_process_cost:%_, retrycount:%_,  channel_strategy:%_, ",
                task.host.empty() ? "" : task.host.front().c_str(), task.send_only, task.cmdid,
                task.server_process_cost, task.retrycount, task.channel_strategy);
  NORQ_LOG_INTO(record, LogLevel::kInfo, " total_timetout:%_, network_status_sensitive:%_, priority:%_, report_arg:%_",
                task.total_timetout, task.network_status_sensitive, task.priority, task.report_arg);
}

void EndAtOnce(const Task& task, TransportErrorCode code) {
  OnTaskEnd(task.taskid, task.task_context, kEctInternal, code);
}

Task PopFront(std::list<Task>& tasks) {
  Task task = std::move(tasks.front());
  tasks.pop_front();
  return task;
}

}  // namespace

bool NetCore::StartTask(const Task& task) {
  const auto start_oldest = [this] {
    LockGuard lock(pending_starts_mutex_);
    Task oldest = PopFront(pending_starts_);
    lock.unlock();
    RunStart(std::move(oldest));
  };
  // Copied before the post and linked in after it, which cannot fail: there is one task for each message.
  std::list<Task> copy(1, task);
  const LockGuard lock(pending_starts_mutex_);
  if (mq::TryPostNamedCall(asynchandler_.id(), start_oldest, mq::kNoKind, NORQ_CALL_NAME) == mq::KInvalidPost) {
    return false;
  }
  pending_starts_.splice(pending_starts_.end(), copy);
  return true;
}

void NetCore::RestartTask(const Task& task) {
  pending_restarts_.push_back(task);
  Post(NORQ_CALL_NAME, [this] {
    if (!pending_restarts_.empty()) RunStart(PopFront(pending_restarts_));
  });
}

bool NetCore::StopPendingRestart(uint32_t taskid) {
  const auto task = std::ranges::find(pending_restarts_, taskid, &Task::taskid);
  if (task == pending_restarts_.end()) return false;
  pending_restarts_.erase(task);
  return true;
}

void NetCore::EndPendingStarts() {
  // Nobody holds the core any more, so nothing can be added.
  for (const Task& task : pending_restarts_) EndAtOnce(task, kErrReset);
  for (const Task& task : pending_starts_) EndAtOnce(task, kErrReset);
}

void NetCore::RunStart(Task task) {
  if (const std::optional<TransportErrorCode> refusal = Admit(task)) {
    EndAtOnce(task, *refusal);
  } else if (HandToManager(task)) {
    zombie_tasks_->NoteNetCoreStart();
  } else {
    NORQ_LOG_ERROR("taskid:%_, error starttask (%_, %_)", task.taskid, kEctInternal, kErrStartTask);
    EndAtOnce(task, kErrStartTask);
  }
}

std::optional<TransportErrorCode> NetCore::Admit(Task& task) {
  LogRecord record = NORQ_LOG_GROUP();
  DescribeTask(task, record);
  if (!__ValidAndInitDefault(task, record)) return kErrInvalidParameter;
  if (task_start_hook) task_start_hook(task);

  if (task.channel_select == 0) {
    NORQ_LOG_INTO(record, LogLevel::kError, "error channelType (%_, %_), ", kEctInternal, kErrNoChannel);
    return kErrNoChannel;
  }
  if (task.network_status_sensitive && !IsLongLinkConnected() && getNetInfo() == kNoNet) {
    NORQ_LOG_INTO(record, LogLevel::kError, "error no net (%_, %_), ", kEctInternal, kErrNoNetwork);
    return kErrNoNetwork;
  }
  ConnectIfUserIsWaiting(task);
  return std::nullopt;
}

bool NetCore::__ValidAndInitDefault(Task& task, LogRecord& record) {
  if (task.server_process_cost > kMaxServerCostMs) {
    NORQ_LOG_INTO(record, LogLevel::kError, "server_process_cost invalid:%_ ", task.server_process_cost);
    return false;
  }
  if (task.retrycount > kMaxRetryCount) {
    NORQ_LOG_INTO(record, LogLevel::kError, "retrycount invalid:%_ ", task.retrycount);
    return false;
  }
  if (task.total_timetout > kMaxTotalTimeoutMs) {
    NORQ_LOG_INTO(record, LogLevel::kError, "total_timetout invalid:%_ ", task.total_timetout);
    return false;
  }
  if ((task.channel_select & kChannelLong) != 0 && task.cmdid == 0) {
    NORQ_LOG_INTO(record, LogLevel::kWarn, " use longlink, but 0 == _task.cmdid ");
    task.channel_select &= ~kChannelLong;
  }
  if ((task.channel_select & kChannelShort) != 0 && task.cgi.empty()) {
    NORQ_ASSERT_FAILED("!_task.cgi.empty()");
    NORQ_LOG_INTO(record, LogLevel::kError, "use shortlink, but cgi is empty ");
    task.channel_select &= ~kChannelShort;
  }
  if (task.retrycount < 0) task.retrycount = kDefaultRetryCount;
  return true;
}

void NetCore::ConnectIfUserIsWaiting(const Task& task) {
  if (IsLongLinkConnected() || (task.channel_select & kChannelLong) == 0 || !active_logic_->ForegroundFlag()) return;
  if (TickSpanMs(active_logic_->ForegroundChangeTick()) <= kForegroundWindowMs) long_tasks_->monitor().ConnectForTask();
}

bool NetCore::HandToManager(const Task& task) {
  switch (task.channel_select) {
    case kChannelShort:
      return short_tasks_->StartTask(task);
    case kChannelLong:
      return long_tasks_->StartTask(task);
    case kChannelBoth:
      return PrefersLongLink(task) ? long_tasks_->StartTask(task) : short_tasks_->StartTask(task);
    default:
      NORQ_ASSERT_FAILED("false");
      return false;
  }
}

bool NetCore::PrefersLongLink(const Task& task) const {
  if (!IsLongLinkConnected()) return false;
  if (task.channel_strategy != kChannelStrategyFast) return true;
  NORQ_LOG_INFO("long link task count:%0, ", long_tasks_->TaskCount());
  return long_tasks_->TaskCount() == 0;
}

void NetCore::StopTask(uint32_t taskid) {
  Post(NORQ_CALL_NAME, [this, taskid] {
    const bool found = long_tasks_->StopTask(taskid) || zombie_tasks_->StopTask(taskid) || StopPendingRestart(taskid) ||
                       short_tasks_->StopTask(taskid);
    if (!found) NORQ_LOG_ERROR("task no found taskid:%0", taskid);
  });
}

bool NetCore::HasTask(uint32_t taskid) const {
  if (!asynchandler_.OnQueueThread()) {
    const mq::AsyncResult<bool> query([this, taskid] { return HasTask(taskid); });
    mq::AwaitPost(Post(NORQ_CALL_NAME, query));
    return query.result().value_or(false);
  }
  return long_tasks_->HasTask(taskid) || zombie_tasks_->HasTask(taskid) ||
         std::ranges::count(pending_restarts_, taskid, &Task::taskid) != 0 || short_tasks_->HasTask(taskid);
}

void NetCore::ClearTasks() {
  Post(NORQ_CALL_NAME, [this] {
    long_tasks_->ClearTasks();
    zombie_tasks_->DropAllTasks();
    pending_restarts_.clear();
    short_tasks_->ClearTasks();
  });
}

}  // namespace norq::transport
