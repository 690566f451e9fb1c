#include "transport/task/long_link_task_manager.h"

#include <optional>
#include <utility>

#include "log/log.h"
#include "logfile/appender.h"
#include "runtime/tick.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/long_link_connect_monitor.h"
#include "transport/task/task_timeouts.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

constexpr uintptr_t kOnTheLink = 1;

/// Logs every packet time-out that the attempt has run into, and gives the code of the last; 0 for none.
int CheckPacketTimeouts(QueuedTask& record, uint64_t now) {
  const uint32_t taskid = record.task.taskid;
  const AttemptRecord& attempt = record.attempt;
  int code = 0;
  if (record.IsFirstPkgLate(now)) {
    NORQ_LOG_ERROR("task first-pkg timeout taskid:%_,  nStartSendTime=%_, nfirstpkgtimeout=%_", taskid,
                   attempt.last_sent_tick / 1000, attempt.first_pkg_timeout / 1000);
    code = kErrFirstPkgTimeout;
    record.CarryOverField();
  }
  if (record.IsNextPkgLate(now)) {
    NORQ_LOG_ERROR("task pkg-pkg timeout, taskid:%_, nLastRecvTime=%_, pkg-pkg timeout=%_", taskid,
                   attempt.last_recv_tick / 1000, PkgPkgTimeout() / 1000);
    code = kErrPkgPkgTimeout;
  }
  if (record.IsReadWriteLate(now)) {
    NORQ_LOG_ERROR("task read-write timeout, taskid:%_, , nStartSendTime=%_, nReadWriteTimeOut=%_", taskid,
                   attempt.last_sent_tick / 1000, attempt.rw_timeout / 1000);
    code = kErrReadWriteTimeout;
  }
  return code;
}

}  // namespace

/// What one pass over the waiting tasks has found out so far.
struct LongLinkTaskManager::SendPass {
  const uint64_t now = CurrentTickMs();
  AuthGate auth{/*log_refusals=*/now % 3 == 0};
  bool retries_paused = false;
  bool retry_pause_logged = false;
  bool link_down = false;
  size_t sent_and_ended = 0;  ///< Tasks that need no response, and so have left the list.
};

LongLinkTaskManager::LongLinkTaskManager(NetSource& net_source, ActiveLogic& active_logic, DynamicTimeout& dyn_timeout,
                                         mq::QueueId_t queue)
    : TaskManager(kChannelLong, dyn_timeout, queue, "LongLinkTaskManager::__RunLoop"),
      longlink_(LongLinkChannelFactory::Create(queue, net_source), LongLinkChannelFactory::Destroy),
      connect_monitor_(std::make_unique<LongLinkConnectMonitor>(active_logic, *longlink_, queue)) {
  NORQ_SCOPE_LOG(LogLevel::kInfo, "handler:(%_,%_)", handler_.id().queue, handler_.id().seq);
  notices_.ListenTo(*longlink_);
  status_slot_.Connect(longlink_->StatusSignal, [this](TLongLinkStatus status) { __OnLinkStatus(status); });
}

LongLinkTaskManager::~LongLinkTaskManager() {
  status_slot_.Disconnect();
  handler_.ReleaseAndWait();
  __BatchErrorRespHandle(kManagerDestroyed, kInvalidTaskId, longlink_->SharedProfile(), /*running_only=*/false);
}

bool LongLinkTaskManager::StartTask(const Task& task) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  NORQ_LOG_DEBUG("taskid=%0", task.taskid);
  Accept(task);
  return true;
}

bool LongLinkTaskManager::StopTask(uint32_t taskid) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  const QueuedTask* record = lst_cmd_.Find(taskid);
  if (record == nullptr) return false;
  NORQ_LOG_INFO("find the task taskid:%0", taskid);
  longlink_->Stop(taskid);
  lst_cmd_.Erase(*record);
  return true;
}

void LongLinkTaskManager::ClearTasks() {
  longlink_->Disconnect(kDisconnectReset);
  notices_.Cancel();
  lst_cmd_.Clear();
}

void LongLinkTaskManager::RedoTasks() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  RedoRunningTasks();
  retry_interval_ = 0;
  notices_.Cancel();
  __RunLoop();
}

void LongLinkTaskManager::RetryTasks(ErrCmdType type, int code, int fail_handle, uint32_t source_taskid) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  __BatchErrorRespHandle({type, code, fail_handle}, source_taskid, longlink_->SharedProfile(), /*running_only=*/true);
  __RunLoop();
}

void LongLinkTaskManager::__OnLinkStatus(TLongLinkStatus status) {
  if (status == kLongLinkConnected) __RunLoop();
}

void LongLinkTaskManager::__RunOnStartTask() {
  SendPass pass;
  pass.retries_paused = pass.now - lastbatcherrortime_ < retry_interval_;

  TaskList::WaitingWalk walk(lst_cmd_);
  while (QueuedTask* record = walk.Next()) {
    if (!TrySend(*record, pass)) walk.SkipAlike(*record);
  }
}

bool LongLinkTaskManager::TrySend(QueuedTask& record, SendPass& pass) {
  if (WaitsToRetry(record, pass) || !pass.auth.Admits(record.task)) return false;

  // The limits are asked before the link is, so that a flood of tasks cannot make it connect.
  Request request;
  const bool first_visit = !record.antiavalanche_checked;
  if (first_visit) {
    if (!BuildRequest(record, request)) return true;
    record.antiavalanche_checked = true;
    lst_cmd_.Refile(record);
  }

  const bool connected = IsLinkUsable(pass);
  if (const uint64_t key = record.task.channel_key;
      key != 0 && (!connected || key != longlink_->SharedProfile()->start_tick)) {
    Abort(record, {kEctInternal, kErrChannelKey, kTaskFailHandleFinal});
    return true;
  }
  if (!connected) return false;

  if (first_visit || BuildRequest(record, request)) Send(record, request, pass);
  return true;
}

bool LongLinkTaskManager::WaitsToRetry(const QueuedTask& record, SendPass& pass) const {
  if (!pass.retries_paused || !record.IsRetry()) return false;
  if (!std::exchange(pass.retry_pause_logged, true)) {
    NORQ_LOG_DEBUG("retry interval:%0, curtime:%1, lastbatcherrortime_:%2, curtime-m_lastbatcherrortime:%3",
                   retry_interval_, pass.now, lastbatcherrortime_, pass.now - lastbatcherrortime_);
  }
  return true;
}

bool LongLinkTaskManager::IsLinkUsable(SendPass& pass) {
  // A link that comes up within the pass is left to the pass that its status starts, so no task overtakes another.
  if (!pass.link_down) pass.link_down = !connect_monitor_->ConnectForTask() || notices_.IsFailureOnItsWay();
  return !pass.link_down;
}

void LongLinkTaskManager::Send(QueuedTask& record, const Request& request, SendPass& pass) {
  const Task& task = record.task;
  BeginAttempt(record, request, lst_cmd_.CountRunningAhead(record) + pass.sent_and_ended);
  if (!longlink_->Send(request.body, request.extension, task)) {
    NORQ_LOG_WARN("task add into longlink readwrite fail cgi:%_, cmdid:%_, taskid:%_", task.cgi, task.cmdid,
                  task.taskid);
    return;
  }
  MarkRunning(record, kOnTheLink);

  const AttemptRecord& attempt = record.attempt;
  NORQ_LOG_INFO(
      "task add into longlink readwrite suc cgi:%_, cmdid:%_, taskid:%_, size:%_, "
      "timeout(firstpkg:%_, rw:%_, task:%_), retry:%_, curtime:%_, start_send_time:%_,",
      task.cgi, task.cmdid, task.taskid, attempt.send_size, attempt.first_pkg_timeout / 1000, attempt.rw_timeout / 1000,
      record.timeout_span / 1000, record.retries_left, pass.now, record.start_tick);

  // It ends once the link has taken it: a wait for its bytes to go out, behind other packets, would count against its
  // time-out, which ends the link.
  if (task.send_only) {
    ++pass.sent_and_ended;
    __SingleRespHandle(record, {kEctOK, 0, kTaskFailHandleNoError}, longlink_->SharedProfile());
  }
}

void LongLinkTaskManager::__OnSend(uint32_t taskid) {
  QueuedTask* record = __FindTask(taskid);
  if (record == nullptr) return;
  NoteSent(*record);
  NORQ_LOG_DEBUG("taskid:%_, starttime:%_", taskid, record->attempt.last_sent_tick / 1000);
}

void LongLinkTaskManager::__OnRecv(uint32_t taskid, size_t cached_size, size_t total_size) {
  QueuedTask* record = __FindTask(taskid);
  if (record == nullptr) {
    NORQ_LOG_WARN("not found taskid:%_ cachedsize:%_, _totalsize:%_", taskid, cached_size, total_size);
    return;
  }
  NoteReceived(*record, cached_size, total_size);
  NORQ_LOG_DEBUG("taskid:%_, cachedsize:%_, _totalsize:%_", taskid, cached_size, total_size);
}

void LongLinkTaskManager::__OnResponse(const LinkResponse& response) {
  if (response.type != kEctOK) {
    OnLinkFailure(response);
  } else if (response.IsPush()) {
    DeliverPush(response);
  } else if (QueuedTask* record = __FindTask(response.taskid)) {
    OnTaskResponse(*record, response);
  } else if (response.taskid != kInvalidTaskId) {
    NORQ_LOG_WARN("task no found task:%0, cmdid:%1, ect:%2, errcode:%3", response.taskid, response.cmdid, response.type,
                  response.code);
  }
}

void LongLinkTaskManager::OnLinkFailure(const LinkResponse& failure) {
  NORQ_LOG_WARN("task error, taskid:%_, cmdid:%_, error_type:%_, error_code:%_", failure.taskid, failure.cmdid,
                failure.type, failure.code);
  __BatchErrorRespHandle({failure.type, failure.code, kTaskFailHandleNormal}, kInvalidTaskId, failure.profile,
                         /*running_only=*/true);
}

void LongLinkTaskManager::DeliverPush(const LinkResponse& push) {
  NORQ_LOG_INFO("task push seq:%_, cmdid:%_, len:(%_, %_)", push.taskid, push.cmdid, push.body.Length(),
                push.extension.Length());
  if (!fun_notify_push_) {
    NORQ_ASSERT_FAILED("false");
    return;
  }
  fun_notify_push_(push.profile->start_tick, push.cmdid, push.taskid, push.body, push.extension);
}

void LongLinkTaskManager::OnTaskResponse(QueuedTask& record, const LinkResponse& response) {
  const std::optional<Outcome> outcome = DecodeResponse(record, response.body, response.extension);
  if (!outcome) return;

  const auto [type, code, handle] = *outcome;
  if (handle == kTaskFailHandleNoError) {
    __SingleRespHandle(record, *outcome, response.profile);
    ReportNetwork(__LINE__, type, code, *response.profile);
    return;
  }
  if (handle == kTaskFailHandleFinal) {
    NORQ_LOG_WARN("task decode error taskid:%_, cmdid:%_, handle_type:%_", response.taskid, record.task.cmdid, handle);
    __SingleRespHandle(record, *outcome, response.profile);
    return;
  }
  if (handle == kTaskFailHandleNormal) {
    NORQ_LOG_ERROR("task decode error taskid:%_, handle_type:%_, err_code:%_, body dump:%_", response.taskid, handle,
                   code, log_dump_memory(response.body.DataAt(), response.body.Length()));
  }
  __BatchErrorRespHandle(*outcome, response.taskid, response.profile, /*running_only=*/true);
  ReportNetwork(__LINE__, type, handle == kTaskFailHandleNormal ? code : handle, *response.profile);
}

QueuedTask* LongLinkTaskManager::__FindTask(uint32_t taskid) const {
  return taskid == kInvalidTaskId ? nullptr : lst_cmd_.Find(taskid);
}

void LongLinkTaskManager::__RunOnTimeout() {
  const uint64_t now = CurrentTickMs();
  int packet_code = 0;
  uint32_t source_taskid = kInvalidTaskId;
  bool task_timed_out = false;

  for (QueuedTask* record : lst_cmd_.PossiblyLate(now)) {
    if (const int code = CheckPacketTimeouts(*record, now); code != 0) {
      packet_code = code;
      source_taskid = record->task.taskid;
    }
    if (record->IsOutOfTime(now)) {
      NORQ_LOG_ERROR("task timeout, taskid:%_, nStartSendTime=%_, cur_time=%_, timeout:%_", record->task.taskid,
                     record->attempt.last_sent_tick / 1000, now / 1000, record->timeout_span / 1000);
      Abort(*record, kOutOfTime);
      task_timed_out = true;
    }
  }

  if (packet_code != 0) {
    const ProfilePtr profile = longlink_->SharedProfile();
    dyn_timeout_.ReportFailedTask("");
    __BatchErrorRespHandle({kEctLinkPacket, packet_code, kTaskFailHandleNormal}, source_taskid, profile,
                           /*running_only=*/true);
    ReportNetwork(__LINE__, kEctLinkPacket, packet_code, *profile);
  } else if (task_timed_out) {
    __BatchErrorRespHandle({kEctLinkPacket, kErrTaskTimeout, kTaskFailHandleNormal}, kInvalidTaskId,
                           longlink_->SharedProfile(), /*running_only=*/true);
  }
}

void LongLinkTaskManager::Abort(QueuedTask& record, const Outcome& outcome) {
  __SingleRespHandle(record, outcome, longlink_->SharedProfile());
}

void LongLinkTaskManager::__SingleRespHandle(QueuedTask& record, const Outcome& outcome, ProfilePtr profile) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (outcome.type == kEctOK) retry_interval_ = 0;
  const bool retry = CloseAttempt(record, outcome, std::move(profile));
  LogAttempt(record, outcome, retry);

  if (retry) {
    Retry(record, outcome);
  } else {
    ReportEnd(record, outcome);
    lst_cmd_.Erase(record);
  }
}

void LongLinkTaskManager::__BatchErrorRespHandle(const Outcome& outcome, uint32_t source_taskid,
                                                 const ProfilePtr& profile, bool running_only) {
  const auto [type, code, handle] = outcome;
  if (type == kEctOK) NORQ_ASSERT_FAILED("kEctOK != _err_type");
  if (handle == kTaskFailHandleTaskTimeout) NORQ_ASSERT_FAILED("kTaskFailHandleTaskTimeout != _fail_handle");

  for (QueuedTask* record : running_only ? lst_cmd_.Running() : lst_cmd_.All()) {
    __SingleRespHandle(*record, outcome.SharedWith(record->task, source_taskid), profile);
  }
  lastbatcherrortime_ = CurrentTickMs();
  if (type != kEctInternal && !lst_cmd_.empty()) retry_interval_ = kRetryIntervalMs;

  if (handle == kTaskFailHandleSessionExpired || handle == kTaskFailHandleRetryAll) {
    DropLink(kDisconnectPacketError);
    retry_interval_ = 0;
  } else if (handle == kTaskFailHandleNormal) {
    const bool link_is_gone = type == kEctNameLookup || type == kEctTransport;
    if (link_is_gone) {
      notices_.Cancel();
    } else {
      DropLink(kDisconnectPacketError);
    }
  }
  if (type == kEctLinkPacket) DropLink(kDisconnectTaskTimeout);
}

void LongLinkTaskManager::DropLink(LongLinkDisconnectReason reason) {
  // The connection that is to blame may have ended by itself, and the next one have begun.
  const bool replaced = notices_.IsFailureOnItsWay() && !HasEnded(longlink_->ConnectStatus());
  if (!replaced) longlink_->Disconnect(reason);
  notices_.Cancel();
}

void LongLinkTaskManager::LogAttempt(const QueuedTask& record, const Outcome& outcome, bool retry) {
  if (!log_level_enabled(outcome.log_level())) return;
  const AttemptRecord& attempt = record.attempt;
  const ConnectProfile& profile = *attempt.profile;

  LogRecord line(outcome.log_level(), kLogTag, NORQ_SITE);
  line("task end %_  long cmdid:%_, err(%_, %_, %_), ", retry ? "retry" : "callback", record.task.cmdid, outcome.type,
       outcome.code, outcome.fail_handle);
  LogServer(line, profile);
  line("cli(, %_, n:%_, sig:%_), ", profile.local_ip, profile.net_key, profile.end_signal);
  const bool partial = attempt.recv_size != attempt.recv_total;
  LogCost(line, record, attempt.recv_total, partial ? std::optional(attempt.recv_size) : std::nullopt,
          profile.connect_rtt);
  line("cgi:%_, taskid:%_, tid:%_", record.task.cgi, record.task.taskid, profile.tid);
}

void LongLinkTaskManager::ReportNetwork(int place, ErrCmdType type, int code, const ConnectProfile& profile) {
  NORQ_ASSERT(fun_notify_network_err_);
  fun_notify_network_err_(place, type, code, profile.ip, profile.port);
}

}  // namespace norq::transport
