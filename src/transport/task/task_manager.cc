#include "transport/task/task_manager.h"

#include <utility>

#include "log/log.h"
#include "runtime/shared_singleton.h"
#include "runtime/tick.h"
#include "transport/health/weak_network_logic.h"
#include "transport/task/task_timeouts.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

void ArchiveAttempt(QueuedTask& record, ErrCmdType type, int code) {
  record.attempt.err_type = type;
  record.attempt.err_code = code;
  record.attempts.push_back(record.attempt);
}

}  // namespace

bool TaskManager::AuthGate::Admits(const Task& task) {
  if (!task.need_authed) return true;
  if (!authed_.has_value()) authed_ = EnsureAuthed();
  if (!*authed_ && log_refusals_) NORQ_LOG_INFO("makeSureAuth retsult=%0", false);
  return *authed_;
}

TaskManager::TaskManager(ChannelSelect link_kind, DynamicTimeout& dyn_timeout, mq::QueueId_t queue,
                         const char* run_loop_name)
    : handler_(mq::RegisterAsyncHandler(queue)),
      dyn_timeout_(dyn_timeout),
      link_kind_(link_kind),
      run_loop_name_(run_loop_name) {}

bool TaskManager::HasTask(uint32_t taskid) const {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  return lst_cmd_.Find(taskid) != nullptr;
}

void TaskManager::Accept(const Task& task) {
  lst_cmd_.Insert(QueuedTask(task)).link_kind = link_kind_;
  __RunLoop();
}

void TaskManager::__RunLoop() {
  if (lst_cmd_.empty()) return;
  __RunOnTimeout();
  __RunOnStartTask();
  if (!lst_cmd_.empty()) ScheduleRunLoop();
}

void TaskManager::ScheduleRunLoop() {
  if (std::exchange(run_loop_scheduled_, true)) return;
  const auto run = [this] {
    run_loop_scheduled_ = false;
    __RunLoop();
  };
  mq::PostNamedCall(handler_.id(), run, mq::KindOf(this), run_loop_name_,
                    {.type = mq::kAfter, .after = kRunLoopPeriodMs});
}

void TaskManager::RedoRunningTasks() {
  for (QueuedTask* record : lst_cmd_.All()) {
    record->dyn_status_on_failure = kDynTimeoutNone;
    if (!record->IsRunning()) continue;
    NORQ_LOG_INFO("task redo, taskid:%_", record->task.taskid);
    Abort(*record, {kEctInternal, kErrRedo, kTaskFailHandleNormal});
  }
}

bool TaskManager::BuildRequest(QueuedTask& record, Request& request) {
  const Task& task = record.task;
  if (int error = 0; !Req2Buf(task.taskid, task.task_context, request.body, request.extension, error, link_kind_)) {
    Abort(record, {kEctCodec, error, kTaskFailHandleFinal});
    return false;
  }
  NORQ_ASSERT(fun_anti_avalanche_check_);
  if (!fun_anti_avalanche_check_(task, request.body.DataAt(), static_cast<int>(request.body.Length()))) {
    Abort(record, {kEctInternal, kErrAntiAvalanche, kTaskFailHandleFinal});
    return false;
  }
  return true;
}

void TaskManager::BeginAttempt(QueuedTask& record, const Request& request, size_t sent) {
  const int32_t server_cost = record.task.server_process_cost;
  AttemptRecord& attempt = record.attempt;
  attempt.queued_tick = CurrentTickMs();
  attempt.send_size = static_cast<uint32_t>(request.body.Length());
  attempt.first_pkg_timeout = __FirstPkgTimeout(server_cost, attempt.send_size, sent, dyn_timeout_.Status());
  attempt.rw_timeout = __ReadWriteTimeoutFromFirstPkg(attempt.first_pkg_timeout);
  record.dyn_status_on_send = server_cost > 0 ? kDynTimeoutNormal : dyn_timeout_.Status();
}

void TaskManager::MarkRunning(QueuedTask& record, uintptr_t running_id) {
  record.running_id = running_id;
  lst_cmd_.Refile(record);
}

void TaskManager::NoteSent(QueuedTask& record) {
  AttemptRecord& attempt = record.attempt;
  attempt.last_sent_tick = CurrentTickMs();
  if (attempt.first_sent_tick == 0) attempt.first_sent_tick = attempt.last_sent_tick;
  lst_cmd_.Refile(record);
}

void TaskManager::NoteReceived(QueuedTask& record, size_t cached_size, size_t total_size) {
  const uint64_t now = CurrentTickMs();
  const bool first = record.attempt.last_recv_tick == 0;
  const uint64_t previous_tick = first ? record.attempt.last_sent_tick : record.attempt.last_recv_tick;
  SharedSingleton<WeakNetworkLogic>::Get()->OnPkgEvent(first, static_cast<int>(now - previous_tick));
  StoreProgress(record, cached_size, total_size, now);
}

void TaskManager::StoreProgress(QueuedTask& record, size_t cached_size, size_t total_size, uint64_t now) {
  record.attempt.recv_size = static_cast<uint32_t>(cached_size);
  record.attempt.recv_total = static_cast<uint32_t>(total_size);
  record.attempt.last_recv_tick = now;
  lst_cmd_.Refile(record);
}

std::optional<TaskManager::Outcome> TaskManager::DecodeResponse(QueuedTask& record, const AutoBuffer& body,
                                                                const AutoBuffer& extension) {
  StoreProgress(record, body.Length(), body.Length(), CurrentTickMs());
  const Task& task = record.task;
  const AttemptRecord& attempt = record.attempt;
  int error = 0;
  const int handle = Buf2Resp(task.taskid, task.task_context, body, extension, error, link_kind_);

  switch (handle) {
    case kTaskFailHandleNoError:
      dyn_timeout_.ReportTaskCost(task.cgi, attempt.recv_total + attempt.send_size, TickSpanMs(attempt.last_sent_tick));
      return Outcome{kEctOK, error, handle};
    case kTaskFailHandleFinal:
    case kTaskFailHandleNormal:
      return Outcome{kEctCodec, error, handle};
    case kTaskFailHandleSessionExpired:
      NORQ_LOG_WARN("task decode error session timeout taskid:%_, cmdid:%_, cgi:%_", task.taskid, task.cmdid, task.cgi);
      break;
    case kTaskFailHandleRetryAll:
      NORQ_LOG_WARN("task decode error retry all task taskid:%_, cmdid:%_, cgi:%_", task.taskid, task.cmdid, task.cgi);
      break;
    default:
      NORQ_ASSERT_FAILED("false", "task decode error fail_handle:%_, taskid:%_", handle, task.taskid);
      return Outcome{kEctCodec, error, handle};
  }
  NORQ_ASSERT(fun_notify_retry_all_tasks);
  fun_notify_retry_all_tasks(kEctCodec, error, handle, task.taskid);
  return std::nullopt;
}

bool TaskManager::CloseAttempt(QueuedTask& record, const Outcome& outcome, ProfilePtr profile) {
  const bool succeeded = outcome.type == kEctOK;
  if (outcome.type == kEctServer) NORQ_ASSERT_FAILED("kEctServer != _err_type");
  if (succeeded != (outcome.fail_handle == kTaskFailHandleNoError)) {
    NORQ_ASSERT_FAILED("(kEctOK == _err_type) == (kTaskFailHandleNoError == _fail_handle)", "type:%_, handle:%_",
                       outcome.type, outcome.fail_handle);
  }
  record.attempt.profile = std::move(profile);
  consecutive_fail_count_ = succeeded ? 0 : consecutive_fail_count_ + 1;
  return !succeeded && record.retries_left > 0 && !record.no_retry && outcome.fail_handle != kTaskFailHandleFinal &&
         outcome.fail_handle != kTaskFailHandleTaskTimeout;
}

void TaskManager::Retry(QueuedTask& record, const Outcome& outcome) {
  --record.retries_left;
  ArchiveAttempt(record, outcome.type, outcome.code);
  record.ResetAttempt();
  lst_cmd_.Refile(record);
}

void TaskManager::ReportEnd(QueuedTask& record, const Outcome& outcome) {
  const uint64_t now = CurrentTickMs();
  const int answer = fun_callback_(outcome.type, outcome.code, outcome.fail_handle, record.task,
                                   static_cast<uint32_t>(now - record.start_tick));
  const bool answered = outcome.type == kEctOK && record.IsRunning() && !record.task.send_only;
  record.end_tick = now;
  record.end_err_type = outcome.type;
  record.end_err_code = answered ? answer : outcome.code;
  ArchiveAttempt(record, outcome.type, outcome.code);

  TaskFinishedReport(record);
  SharedSingleton<WeakNetworkLogic>::Get()->OnTaskEvent(record);
}

void TaskManager::LogServer(LogRecord& line, const ConnectProfile& profile) {
  line("svr(%_:%_, %_, %_), ", profile.ip, profile.port, IpSourceText(profile.ip_type), profile.host);
}

void TaskManager::LogCost(LogRecord& line, const QueuedTask& record, size_t received,
                          std::optional<uint32_t> received_so_far, uint32_t connect_ms) {
  const uint64_t now = CurrentTickMs();
  const uint64_t sent_tick = record.attempt.last_sent_tick;
  line("cost(s:%_, r:%_", record.attempt.send_size, received);
  if (received_so_far) line("/%_", *received_so_far);
  line(", c:%_, rw:%_), all:%_, retry:%_, ", connect_ms, sent_tick == 0 ? 0 : now - sent_tick, now - record.start_tick,
       record.retries_left);
}

}  // namespace norq::transport
