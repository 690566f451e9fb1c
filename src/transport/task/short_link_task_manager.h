#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "transport/task/task_manager.h"

namespace norq::transport {

class NetSource;
class ShortLinkInterface;

/// Runs each attempt of a task as one HTTP exchange, on a worker with a thread and a connection of its own. A late or
/// failed attempt touches no other task.
class ShortLinkTaskManager final : public TaskManager {
 public:
  ShortLinkTaskManager(NetSource& net_source, DynamicTimeout& dyn_timeout, MessageQueue::QueueId_t queue);
  /// Ends every task with `kErrReset`.
  ~ShortLinkTaskManager() override;

  /// False, with no end reported, for a `send_only` task.
  bool StartTask(const Task& task);
  /// Forgets the task without an end. False when it is not here.
  bool StopTask(uint32_t taskid);
  /// Forgets every task without an end.
  void ClearTasks();
  /// Makes every running task start over, at the price of a retry.
  void RedoTasks();
  /// Fails every running task; with `kTaskFailHandleSessionExpired`, only those that need authentication. Only the
  /// source task, or every task when it is 0, gets `code`.
  void RetryTasks(ErrCmdType type, int code, int fail_handle, uint32_t source_taskid);

  /// What an attempt says about its address. Workers call it too, on their own threads.
  std::function<void(int line, ErrCmdType type, int code, const std::string& ip, const std::string& host,
                     uint16_t port)>
      fun_notify_network_err_;
  /// The HTTP status, or the error code, of every attempt that a worker ends.
  std::function<void(int status)> fun_shortlink_response_;

 private:
  using WorkerPtr = std::unique_ptr<ShortLinkInterface, void (*)(ShortLinkInterface*)>;

  struct RunningAttempt {
    WorkerPtr worker;
    QueuedTask* record;
  };

  // Starting.
  void __RunOnStartTask() override;
  void StartWorker(QueuedTask& record, Request& request);
  void ListenToWorker(ShortLinkInterface& worker);
  void DeleteWorker(const QueuedTask& record);
  ShortLinkInterface* WorkerOf(const QueuedTask& record) const;
  ProfilePtr ProfileOf(const QueuedTask& record) const;

  // The workers' callbacks. A worker is only a key here: it may be gone.
  void __OnSend(const ShortLinkInterface* worker);
  void __OnRecv(const ShortLinkInterface* worker, size_t cached_size, size_t total_size);
  void __OnResponse(const ShortLinkInterface* worker, ErrCmdType type, int status, const AutoBuffer& body,
                    const AutoBuffer& extension, bool cancel_retry, ConnectProfile& profile);
  void OnTaskResponse(QueuedTask& record, const AutoBuffer& body, const AutoBuffer& extension,
                      const ProfilePtr& profile);
  QueuedTask* FindByWorker(const ShortLinkInterface* worker) const;

  // Time-outs, retries and ends.
  void __RunOnTimeout() override;
  std::optional<Outcome> CheckTimeouts(const QueuedTask& record, uint64_t now) const;
  void CountAsFailedSample(QueuedTask& record);
  void Abort(QueuedTask& record, const Outcome& outcome) override;
  void __SingleRespHandle(QueuedTask& record, const Outcome& outcome, size_t response_size, ProfilePtr profile);
  void __BatchErrorRespHandle(const Outcome& outcome, uint32_t source_taskid, bool running_only);
  void LogAttempt(const QueuedTask& record, const Outcome& outcome, size_t response_size, bool retry) const;
  void ReportNetwork(int line, ErrCmdType type, int code, const ConnectProfile& profile);

  NetSource& net_source_;
  /// By `running_id`.
  std::unordered_map<uintptr_t, RunningAttempt> running_;
  /// The proxy choice of the last attempt that succeeded.
  bool default_use_proxy_ = true;
};

}  // namespace norq::transport
