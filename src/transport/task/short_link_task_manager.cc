#include "transport/task/short_link_task_manager.h"

#include <utility>

#include "log/log.h"
#include "logfile/appender.h"
#include "runtime/tick.h"
#include "transport/shortlink/short_link_interface.h"
#include "transport/task/task_timeouts.h"

namespace norq::transport {

namespace mq = MessageQueue;

ShortLinkTaskManager::ShortLinkTaskManager(NetSource& net_source, DynamicTimeout& dyn_timeout, mq::QueueId_t queue)
    : TaskManager(kChannelShort, dyn_timeout, queue, "ShortLinkTaskManager::__RunLoop"), net_source_(net_source) {
  NORQ_SCOPE_LOG(LogLevel::kInfo, "handler:(%_,%_)", handler_.id().queue, handler_.id().seq);
  NORQ_LOG_INFO("ShortLinkTaskManager messagequeue_id=%_", queue);
}

ShortLinkTaskManager::~ShortLinkTaskManager() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  handler_.ReleaseAndWait();
  NORQ_LOG_INFO("lst_cmd_ count=%0", lst_cmd_.size());
  __BatchErrorRespHandle(kManagerDestroyed, kInvalidTaskId, /*running_only=*/false);
}

bool ShortLinkTaskManager::StartTask(const Task& task) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (task.send_only) {
    NORQ_ASSERT_FAILED("false");
    NORQ_LOG_ERROR("taskid:%_, short link should have resp", task.taskid);
    return false;
  }
  NORQ_LOG_DEBUG("taskid:%0", task.taskid);
  Accept(task);
  return true;
}

bool ShortLinkTaskManager::StopTask(uint32_t taskid) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  const QueuedTask* record = lst_cmd_.Find(taskid);
  if (record == nullptr) return false;
  NORQ_LOG_INFO("find the task, taskid:%0", taskid);
  DeleteWorker(*record);
  lst_cmd_.Erase(*record);
  return true;
}

void ShortLinkTaskManager::ClearTasks() {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  NORQ_LOG_INFO("cmd size:%0", lst_cmd_.size());
  for (const QueuedTask* record : lst_cmd_.Running()) DeleteWorker(*record);
  lst_cmd_.Clear();
}

void ShortLinkTaskManager::RedoTasks() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  RedoRunningTasks();
  __RunLoop();
}

void ShortLinkTaskManager::RetryTasks(ErrCmdType type, int code, int fail_handle, uint32_t source_taskid) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  __BatchErrorRespHandle({type, code, fail_handle}, source_taskid, /*running_only=*/true);
  __RunLoop();
}

void ShortLinkTaskManager::__RunOnStartTask() {
  const uint64_t now = CurrentTickMs();
  AuthGate auth(/*log_refusals=*/now % 3 == 1);

  TaskList::WaitingWalk walk(lst_cmd_);
  while (QueuedTask* record = walk.Next()) {
    if (TickSpanMs(record->retry_after_tick, now) < record->retry_wait) {
      NORQ_LOG_DEBUG("retry interval, taskid:%0, task retry late task, wait:%1", record->task.taskid,
                     (now - record->attempt.queued_tick) / 1000);
    } else if (!auth.Admits(record->task)) {
      walk.SkipAlike(*record);
    } else if (Request request; BuildRequest(*record, request)) {
      StartWorker(*record, request);
    }
  }
}

void ShortLinkTaskManager::StartWorker(QueuedTask& record, Request& request) {
  const Task& task = record.task;
  BeginAttempt(record, request, lst_cmd_.CountRunningAhead(record));
  // When every attempt so far has failed, the last one tries the other way.
  const bool last_retry = record.retries_left == 0 && task.retrycount > 0;
  record.use_proxy = last_retry ? !default_use_proxy_ : default_use_proxy_;

  ShortLinkInterface* worker =
      ShortLinkChannelFactory::Create(handler_.id().queue, net_source_, task, record.use_proxy);
  if (worker == nullptr) {
    NORQ_ASSERT_FAILED("worker && first->running_id");
    NORQ_LOG_WARN("task add into shortlink readwrite fail cgi:%_, cmdid:%_, taskid:%_", task.cgi, task.cmdid,
                  task.taskid);
    return;
  }
  running_.emplace(mq::KindOf(worker), RunningAttempt{WorkerPtr(worker, ShortLinkChannelFactory::Destroy), &record});
  MarkRunning(record, mq::KindOf(worker));
  ListenToWorker(*worker);
  worker->SendRequest(request.body, request.extension);

  const AttemptRecord& attempt = record.attempt;
  NORQ_LOG_INFO(
      "task add into shortlink readwrite cgi:%_, cmdid:%_, taskid:%_, work:%_, size:%_, "
      "timeout(firstpkg:%_, rw:%_, task:%_), retry:%_, useProxy:%_",
      task.cgi, task.cmdid, task.taskid, worker, attempt.send_size, attempt.first_pkg_timeout / 1000,
      attempt.rw_timeout / 1000, record.timeout_span / 1000, record.retries_left, record.use_proxy);
}

void ShortLinkTaskManager::ListenToWorker(ShortLinkInterface& worker) {
  worker.OnSend.Set(std::bind_front(&ShortLinkTaskManager::__OnSend, this), handler_.id());
  worker.OnRecv.Set(std::bind_front(&ShortLinkTaskManager::__OnRecv, this), handler_.id());
  worker.OnResponse.Set(std::bind_front(&ShortLinkTaskManager::__OnResponse, this), handler_.id());
  worker.OnNetworkReport.Set(fun_notify_network_err_);
}

void ShortLinkTaskManager::DeleteWorker(const QueuedTask& record) {
  if (!record.IsRunning()) return;
  // In this order: the worker posts until it is joined, and the next worker may get its address.
  running_.erase(record.running_id);
  mq::CancelKind(handler_.id(), record.running_id);
}

ShortLinkInterface* ShortLinkTaskManager::WorkerOf(const QueuedTask& record) const {
  return record.IsRunning() ? running_.at(record.running_id).worker.get() : nullptr;
}

TaskManager::ProfilePtr ShortLinkTaskManager::ProfileOf(const QueuedTask& record) const {
  const ShortLinkInterface* worker = WorkerOf(record);
  return worker != nullptr ? std::make_shared<ConnectProfile>(worker->Profile()) : NoConnectionProfile();
}

QueuedTask* ShortLinkTaskManager::FindByWorker(const ShortLinkInterface* worker) const {
  const auto attempt = running_.find(mq::KindOf(worker));
  return attempt != running_.end() ? attempt->second.record : nullptr;
}

void ShortLinkTaskManager::__OnSend(const ShortLinkInterface* worker) {
  QueuedTask* record = FindByWorker(worker);
  if (record == nullptr) return;
  NoteSent(*record);
  NORQ_LOG_DEBUG("taskid:%_, worker:%_, nStartSendTime:%_", record->task.taskid, worker,
                 record->attempt.last_sent_tick / 1000);
}

void ShortLinkTaskManager::__OnRecv(const ShortLinkInterface* worker, size_t cached_size, size_t total_size) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  QueuedTask* record = FindByWorker(worker);
  if (record == nullptr) {
    NORQ_LOG_WARN("not found worker:%_", worker);
    return;
  }
  NoteReceived(*record, cached_size, total_size);
  NORQ_LOG_DEBUG("worker:%_, last_recvtime:%_, cachedsize:%_, totalsize:%_", worker,
                 record->attempt.last_recv_tick / 1000, cached_size, total_size);
}

void ShortLinkTaskManager::__OnResponse(const ShortLinkInterface* worker, ErrCmdType type, int status,
                                        const AutoBuffer& body, const AutoBuffer& extension, bool cancel_retry,
                                        ConnectProfile& profile) {
  NORQ_LOG_DEBUG("worker=%0, _err_type=%1, _status=%2, _body.lenght=%3, _cancel_retry=%4", worker, type, status,
                 body.Length(), cancel_retry);
  fun_shortlink_response_(status);

  QueuedTask* record = FindByWorker(worker);
  if (record == nullptr) {
    NORQ_LOG_ERROR("task no found: status:%_, worker:%_", status, worker);
    return;
  }
  const ProfilePtr shared_profile = std::make_shared<ConnectProfile>(std::move(profile));
  if (type == kEctOK) {
    OnTaskResponse(*record, body, extension, shared_profile);
    return;
  }

  if (type == kEctTransport) {
    if (status == kErrConnectFailed) CountAsFailedSample(*record);
    record->no_retry = cancel_retry;
  }
  __SingleRespHandle(*record, {type, status, kTaskFailHandleNormal}, body.Length(), shared_profile);
}

void ShortLinkTaskManager::OnTaskResponse(QueuedTask& record, const AutoBuffer& body, const AutoBuffer& extension,
                                          const ProfilePtr& profile) {
  const std::optional<Outcome> outcome = DecodeResponse(record, body, extension);
  if (!outcome) return;

  const auto [type, code, handle] = *outcome;
  if (handle == kTaskFailHandleNormal) {
    NORQ_LOG_ERROR("task decode error handle_type:%_, err_code:%_, pWorker:%_, taskid:%_ body dump:%_", handle, code,
                   WorkerOf(record), record.task.taskid, log_dump_memory(body.DataAt(), body.Length()));
  }
  __SingleRespHandle(record, *outcome, body.Length(), profile);
  if (handle != kTaskFailHandleFinal) ReportNetwork(__LINE__, type, type == kEctOK ? code : handle, *profile);
}

void ShortLinkTaskManager::__RunOnTimeout() {
  NORQ_LOG_VERBOSE("lst_cmd_ size=%0", lst_cmd_.size());
  const uint64_t now = CurrentTickMs();
  for (QueuedTask* record : lst_cmd_.PossiblyLate(now)) {
    const std::optional<Outcome> outcome = CheckTimeouts(*record, now);
    if (!outcome) continue;
    const ProfilePtr profile = ProfileOf(*record);
    CountAsFailedSample(*record);
    __SingleRespHandle(*record, *outcome, 0, profile);
    ReportNetwork(__LINE__, outcome->type, outcome->code, *profile);
  }
}

std::optional<TaskManager::Outcome> ShortLinkTaskManager::CheckTimeouts(const QueuedTask& record, uint64_t now) const {
  if (record.IsOutOfTime(now)) return kOutOfTime;

  const uint32_t taskid = record.task.taskid;
  const AttemptRecord& attempt = record.attempt;
  if (record.IsReadWriteLate(now)) {
    NORQ_LOG_ERROR("task read-write timeout, taskid:%_, wworker:%_, nStartSendTime:%_, nReadWriteTimeOut:%_", taskid,
                   WorkerOf(record), attempt.last_sent_tick / 1000, attempt.rw_timeout / 1000);
    return Outcome{kEctHttpResponse, kErrReadWriteTimeout, kTaskFailHandleNormal};
  }
  if (record.IsFirstPkgLate(now)) {
    NORQ_LOG_ERROR("task first-pkg timeout taskid:%_, wworker:%_, nStartSendTime:%_, nfirstpkgtimeout:%_", taskid,
                   WorkerOf(record), attempt.last_sent_tick / 1000, attempt.first_pkg_timeout / 1000);
    return Outcome{kEctHttpResponse, kErrFirstPkgTimeout, kTaskFailHandleNormal};
  }
  if (record.IsNextPkgLate(now)) {
    NORQ_LOG_ERROR("task pkg-pkg timeout, taskid:%_, wworker:%_, nLastRecvTime:%_, pkg-pkg timeout:%_", taskid,
                   WorkerOf(record), attempt.last_recv_tick / 1000, PkgPkgTimeout() / 1000);
    return Outcome{kEctHttpResponse, kErrPkgPkgTimeout, kTaskFailHandleNormal};
  }
  return std::nullopt;
}

void ShortLinkTaskManager::CountAsFailedSample(QueuedTask& record) {
  dyn_timeout_.ReportFailedTask(record.task.cgi);
  record.CarryOverField();
}

void ShortLinkTaskManager::Abort(QueuedTask& record, const Outcome& outcome) {
  __SingleRespHandle(record, outcome, 0, ProfileOf(record));
}

void ShortLinkTaskManager::__SingleRespHandle(QueuedTask& record, const Outcome& outcome, size_t response_size,
                                              ProfilePtr profile) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (outcome.type == kEctOK) default_use_proxy_ = record.use_proxy;
  const bool retry = CloseAttempt(record, outcome, std::move(profile));
  LogAttempt(record, outcome, response_size, retry);

  if (retry) {
    DeleteWorker(record);
    Retry(record, outcome);
    record.retry_after_tick = outcome.fail_handle == kTaskFailHandleSessionExpired ? 0 : CurrentTickMs();
    record.retry_wait = kRetryIntervalMs;
  } else {
    ReportEnd(record, outcome);
    DeleteWorker(record);
    lst_cmd_.Erase(record);
  }
}

void ShortLinkTaskManager::__BatchErrorRespHandle(const Outcome& outcome, uint32_t source_taskid, bool running_only) {
  if (outcome.type == kEctOK) NORQ_ASSERT_FAILED("kEctOK != _err_type");
  NORQ_LOG_DEBUG("ect=%0, errcode=%1", outcome.type, outcome.code);
  for (QueuedTask* record : running_only ? lst_cmd_.Running() : lst_cmd_.All()) {
    if (outcome.fail_handle == kTaskFailHandleSessionExpired && !record->task.need_authed) continue;
    Abort(*record, outcome.SharedWith(record->task, source_taskid));
  }
}

void ShortLinkTaskManager::LogAttempt(const QueuedTask& record, const Outcome& outcome, size_t response_size,
                                      bool retry) const {
  if (!log_level_enabled(outcome.log_level())) return;
  const AttemptRecord& attempt = record.attempt;
  const ConnectProfile& profile = *attempt.profile;

  LogRecord line(outcome.log_level(), kLogTag, NORQ_SITE);
  line("task end %_ short cmdid:%_, err(%_, %_, %_), ", retry ? "retry" : "callback", record.task.cmdid, outcome.type,
       outcome.code, outcome.fail_handle);
  LogServer(line, profile);
  line("cli(%_%_, n:%_, sig:%_), ", retry ? "" : ", ", profile.local_ip, profile.net_key, profile.end_signal);
  if (response_size != 0) {
    LogCost(line, record, response_size, std::nullopt, profile.connect_cost);
  } else {
    LogCost(line, record, attempt.recv_total, attempt.recv_size, profile.connect_cost);
  }
  line("cgi:%_, taskid:%_, worker:%_", record.task.cgi, record.task.taskid, WorkerOf(record));
}

void ShortLinkTaskManager::ReportNetwork(int line, ErrCmdType type, int code, const ConnectProfile& profile) {
  NORQ_ASSERT(fun_notify_network_err_);
  fun_notify_network_err_(line, type, code, profile.ip, profile.host, profile.port);
}

}  // namespace norq::transport
