// NetCore: what the components report, and the upcalls that follow from it.

#include "log/log.h"
#include "runtime/thread.h"
#include "transport/address/net_source.h"
#include "transport/health/net_check_logic.h"
#include "transport/longlink/long_link.h"
#include "transport/net_core.h"
#include "transport/task/anti_avalanche.h"
#include "transport/task/long_link_task_manager.h"
#include "transport/task/short_link_task_manager.h"
#include "transport/task/zombie_task_manager.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

/// Whether a report of this kind is a judgement on the address. `other_links_kind` cannot arise on the reporting link.
bool JudgesAddress(ErrCmdType kind, ErrCmdType other_links_kind) {
  return kind != kEctDial && kind != other_links_kind && kind != kEctServer && kind != kEctInternal;
}

bool IsRedirection(int status_code) {
  constexpr int kMovedPermanently = 301;
  constexpr int kFound = 302;
  constexpr int kTemporaryRedirect = 307;
  return status_code == kMovedPermanently || status_code == kFound || status_code == kTemporaryRedirect;
}

}  // namespace

int NetCore::__CallBack(int origin, ErrCmdType kind, int code, int fail_handle, const Task& task, uint32_t used_ms) {
  if (task_callback_hook && task_callback_hook(origin, kind, code, fail_handle, task) == 0) {
    NORQ_LOG_WARN("task_callback_hook let task return. taskid:%_, cgi%_.", task.taskid, task.cgi);
    return 0;
  }
  const bool may_be_kept = kind != kEctOK && fail_handle != kTaskFailHandleFinal && origin != kFromZombie;
  if (may_be_kept && zombie_tasks_->SaveTask(task, used_ms)) return 0;
  return OnTaskEnd(task.taskid, task.task_context, kind, code);
}

void NetCore::__RetryAllTasks(ErrCmdType kind, int code, int fail_handle, uint32_t src_taskid) {
  short_tasks_->RetryTasks(kind, code, fail_handle, src_taskid);
  long_tasks_->RetryTasks(kind, code, fail_handle, src_taskid);
}

void NetCore::__OnPush(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                       const AutoBuffer& extend) {
  NORQ_LOG_INFO("task push seq:%_, cmdid:%_, len:%_", taskid, cmdid, body.Length());
  push_signal_(cmdid, body);

  // The application answers a kick by rebuilding the transport, so the upcall may delete this object.
  const auto presence = presence_;
  delivering_push_ = true;
  RunGuarded([&] { OnPush(channel_key, cmdid, taskid, body, extend); });
  delivering_push_ = false;
}

void NetCore::__OnLongLinkStatusChange(TLongLinkStatus status) {
  if (status == kLongLinkConnected) zombie_tasks_->RedoTasks();
  verdict_.NoteLongLinkStatus(status);
  __ConnStatusCallBack();
  OnLongLinkStateChanged(status);
}

void NetCore::__ConnStatusCallBack() {
  const auto verdict = verdict_.Judge();
  if (!verdict) return;
  NORQ_LOG_INFO("reportNetConnectInfo all_connstatus:%_, longlink_connstatus:%_", verdict->all, verdict->longlink);
  ReportConnectStatus(static_cast<int>(verdict->all), static_cast<int>(verdict->longlink));
}

void NetCore::__OnLongLinkNetworkError(int line, ErrCmdType kind, int code, const std::string& ip, uint16_t port) {
  if (!asynchandler_.OnQueueThread()) {
    Post(NORQ_CALL_NAME, [=, this] { __OnLongLinkNetworkError(line, kind, code, ip, port); });
    return;
  }
  const bool success = kind == kEctOK;
  net_check_->UpdateLongLinkInfo(long_tasks_->ConsecutiveFailCount(), success);
  OnLongLinkNetworkError(kind, code, ip, port);
  if (success) zombie_tasks_->RedoTasks();
  if (JudgesAddress(kind, kEctHttpResponse)) address_sources_->ReportLongIP(success, ip, port);
}

void NetCore::__OnShortLinkNetworkError(int line, ErrCmdType kind, int code, const std::string& ip,
                                        const std::string& host, uint16_t port) {
  if (!asynchandler_.OnQueueThread()) {
    Post(NORQ_CALL_NAME, [=, this] { __OnShortLinkNetworkError(line, kind, code, ip, host, port); });
    return;
  }
  const bool success = kind == kEctOK;
  net_check_->UpdateShortLinkInfo(short_tasks_->ConsecutiveFailCount(), success);
  OnShortLinkNetworkError(kind, code, ip, host, port);
  verdict_.NoteShortLinkResult(success);
  __ConnStatusCallBack();
  if (success) zombie_tasks_->RedoTasks();
  if (JudgesAddress(kind, kEctLinkPacket)) address_sources_->ReportShortIP(success, ip, host, port);
}

void NetCore::__OnShortLinkResponse(int status_code) {
  if (!IsRedirection(status_code)) return;
  NORQ_LOG_INFO("status code:%0, long link status:%1, longlink task continue fail count:%2", status_code,
                long_link().ConnectStatus(), long_tasks_->ConsecutiveFailCount());
}

void NetCore::__OnSignalActive(bool active) {
  Post(NORQ_CALL_NAME, [this, active] { avalanche_guard_->SetActive(active); });
}

void NetCore::__OnTimerCheckSuc() {
  if (!asynchandler_.OnQueueThread()) {
    Post(NORQ_CALL_NAME, [this] { __OnTimerCheckSuc(); });
    return;
  }
  NORQ_LOG_INFO("netsource timercheck disconnect longlink");
  long_link().Disconnect(kDisconnectBetterAddress);
}

}  // namespace norq::transport
