#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/scoped_slot.h"
#include "transport/link_status.h"
#include "transport/task/link_notice_relay.h"
#include "transport/task/task_manager.h"

namespace norq {
class ActiveLogic;
}  // namespace norq

namespace norq::transport {

class LongLink;
class LongLinkConnectMonitor;
class NetSource;

/// Runs tasks over the long link, which it owns together with the reconnect monitor. Its tasks share one connection, so
/// those in flight fail together when one of them is late or cannot be decoded.
class LongLinkTaskManager final : public TaskManager, private LinkNoticeRelay::Listener {
 public:
  LongLinkTaskManager(NetSource& net_source, ActiveLogic& active_logic, DynamicTimeout& dyn_timeout,
                      MessageQueue::QueueId_t queue);
  /// Ends every task with `kErrReset`.
  ~LongLinkTaskManager() override;

  /// Sends the task at once if it can be sent. Always true.
  bool StartTask(const Task& task);
  /// Forgets the task without an end. False when it is not here.
  bool StopTask(uint32_t taskid);
  /// Drops the link and forgets every task without an end.
  void ClearTasks();
  /// Makes every task in flight start over, at the price of a retry.
  void RedoTasks();
  /// Fails every task in flight. Only the source task, or every task when it is 0, gets `code`.
  void RetryTasks(ErrCmdType type, int code, int fail_handle, uint32_t source_taskid);

  LongLink& link() const { return *longlink_; }
  LongLinkConnectMonitor& monitor() const { return *connect_monitor_; }

  /// What a response or a time-out says about the link's address. `place` is the reporting source line.
  std::function<void(int place, ErrCmdType type, int code, const std::string& ip, uint16_t port)>
      fun_notify_network_err_;
  /// Takes a push. It may change or destroy the manager.
  std::function<void(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                     const AutoBuffer& extension)>
      fun_notify_push_;

 private:
  struct SendPass;

  // Sending.
  void __RunOnStartTask() override;
  /// False when the task is held back, and with it all that are alike. When true, the record may be gone.
  bool TrySend(QueuedTask& record, SendPass& pass);
  bool WaitsToRetry(const QueuedTask& record, SendPass& pass) const;
  bool IsLinkUsable(SendPass& pass);
  void Send(QueuedTask& record, const Request& request, SendPass& pass);
  void __OnLinkStatus(TLongLinkStatus status);

  // The link's notices.
  void __OnSend(uint32_t taskid) override;
  void __OnRecv(uint32_t taskid, size_t cached_size, size_t total_size) override;
  void __OnResponse(const LinkResponse& response) override;
  void OnLinkFailure(const LinkResponse& failure);
  void DeliverPush(const LinkResponse& push);
  void OnTaskResponse(QueuedTask& record, const LinkResponse& response);
  QueuedTask* __FindTask(uint32_t taskid) const;

  // Time-outs, retries and ends.
  void __RunOnTimeout() override;
  void Abort(QueuedTask& record, const Outcome& outcome) override;
  void __SingleRespHandle(QueuedTask& record, const Outcome& outcome, ProfilePtr profile);
  void __BatchErrorRespHandle(const Outcome& outcome, uint32_t source_taskid, const ProfilePtr& profile,
                              bool running_only);
  static void LogAttempt(const QueuedTask& record, const Outcome& outcome, bool retry);
  void DropLink(LongLinkDisconnectReason reason);
  void ReportNetwork(int place, ErrCmdType type, int code, const ConnectProfile& profile);

  uint64_t lastbatcherrortime_ = 0;
  uint64_t retry_interval_ = 0;  ///< Retries wait this many ms from `lastbatcherrortime_`.

  LinkNoticeRelay notices_{*this, handler_.id()};
  const std::unique_ptr<LongLink, void (*)(LongLink*)> longlink_;
  const std::unique_ptr<LongLinkConnectMonitor> connect_monitor_;
  ScopedSlot status_slot_;
};

}  // namespace norq::transport
