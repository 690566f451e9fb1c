#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "log/log_record.h"
#include "queue/message_queue.h"
#include "queue/message_queue_creater.h"
#include "runtime/auto_buffer.h"
#include "runtime/lock.h"
#include "runtime/scoped_slot.h"
#include "transport/connection_verdict.h"
#include "transport/error_codes.h"
#include "transport/task_record.h"

namespace norq {
class ActiveLogic;
}  // namespace norq

namespace norq::transport {

class AntiAvalanche;
class DynamicTimeout;
class LongLink;
class LongLinkTaskManager;
class NetCheckLogic;
class NetSource;
class NetSourceTimerCheck;
class ShortLinkTaskManager;
class SignallingKeeper;
class TimingSync;
class ZombieTaskManager;

/// Which component ended a task.
enum TaskEndOrigin : int { kFromLongLink = 0, kFromShortLink = 1, kFromZombie = 2 };

/// The transport's centre. It owns the queue on which every decision is made and all the components, starts tasks on
/// the right link, and turns what the components report into upcalls.
///
/// Reached through `SharedSingleton`. Its operations may be called from any thread; unless said otherwise they are
/// posted, even on the queue's own thread, and so run in calling order.
class NetCore {
 public:
  NetCore();
  NetCore(const NetCore&) = delete;
  NetCore& operator=(const NetCore&) = delete;

  /// Has the core deleted on its own queue, after what is already queued there; from within `OnPush`, at once.
  ///
  /// It does not wait, because the last holder may be a thread that the destructor joins. See `Gone`.
  static void __Release(NetCore* core);
  /// Becomes ready when the core has been deleted and the last of its upcalls has returned.
  std::shared_future<void> Gone() const { return gone_; }
  MessageQueue::QueueId_t queue() const { return asynchandler_.id().queue; }

  /// False, and no end will be reported, when the queue is backed up.
  [[nodiscard]] bool StartTask(const Task& task);
  void StopTask(uint32_t taskid);
  /// Waits for the queue's answer, unless called on its thread.
  bool HasTask(uint32_t taskid) const;
  void ClearTasks();
  void RedoTasks();
  void MakeSureLongLinkConnect();
  void KeepSignal();
  void StopSignal();
  /// Runs at once on the queue's thread.
  void OnNetworkChange();
  /// Answers at once.
  bool IsLongLinkConnected() const;
  /// Saves the address history for a successor that is built before this core is gone, and stops saving it. Runs at
  /// once, on any thread.
  void HandOverHistory();

  // For an embedding application, on the queue's thread.
  /// May change a valid task before its channel is chosen.
  std::function<void(Task&)> task_start_hook;
  /// Keeps a task's end from being reported by answering 0.
  std::function<int(int origin, ErrCmdType kind, int code, int fail_handle, const Task&)> task_callback_hook;
  boost::signals2::signal<void(uint32_t cmdid, const AutoBuffer& body)> push_signal_;

 private:
  ~NetCore();

  // net_core.cc
  std::promise<void> HoldQueue() const;
  void WireZombieTasks();
  void WireLongLink();
  void WireShortLink();
  void WireKeeper();
  void Unwire();
  void DeleteComponents();
  MessageQueue::MessagePost_t Post(std::string name, MessageQueue::Call call) const;
  LongLink& long_link() const;

  // net_core_tasks.cc
  void RestartTask(const Task& task);
  bool StopPendingRestart(uint32_t taskid);
  void EndPendingStarts();
  void RunStart(Task task);
  std::optional<TransportErrorCode> Admit(Task& task);
  static bool __ValidAndInitDefault(Task& task, LogRecord& record);
  void ConnectIfUserIsWaiting(const Task& task);
  bool HandToManager(const Task& task);
  bool PrefersLongLink(const Task& task) const;

  // net_core_reports.cc. The two network errors, the activity and the address check may come from any thread.
  int __CallBack(int origin, ErrCmdType kind, int code, int fail_handle, const Task& task, uint32_t used_ms);
  void __RetryAllTasks(ErrCmdType kind, int code, int fail_handle, uint32_t src_taskid);
  void __OnPush(uint64_t channel_key, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                const AutoBuffer& extend);
  void __OnLongLinkStatusChange(TLongLinkStatus status);
  void __ConnStatusCallBack();
  void __OnLongLinkNetworkError(int line, ErrCmdType kind, int code, const std::string& ip, uint16_t port);
  void __OnShortLinkNetworkError(int line, ErrCmdType kind, int code, const std::string& ip, const std::string& host,
                                 uint16_t port);
  void __OnShortLinkResponse(int status_code);
  void __OnSignalActive(bool active);
  void __OnTimerCheckSuc();

  /// Never fulfilled: `gone_` becomes ready when the last holder lets go of it.
  const std::shared_ptr<std::promise<void>> presence_ = std::make_shared<std::promise<void>>();
  const std::shared_future<void> gone_ = presence_->get_future();
  /// Set while the application handles a push: the one upcall after which no component touches itself again.
  static inline thread_local bool delivering_push_ = false;

  MessageQueue::MessageQueueCreater messagequeue_creater_;
  MessageQueue::HandlerGuard asynchandler_;
  /// The queue waits for the end of the constructor. The components listen to the application's activity as soon as
  /// they exist, and what they post then would otherwise start the link before it is wired.
  std::promise<void> wired_ = HoldQueue();

  /// The accepted tasks whose start is still queued, in posting order. They wait here, not in their messages, so that
  /// the destructor can end them.
  std::list<Task> pending_starts_;
  SysMutex pending_starts_mutex_;
  /// The same for the tasks that the zombie manager has let go of; a stop or a query finds them here meanwhile.
  std::list<Task> pending_restarts_;

  const std::shared_ptr<ActiveLogic> active_logic_;
  std::unique_ptr<NetSource> address_sources_;
  std::unique_ptr<NetCheckLogic> net_check_;
  std::unique_ptr<AntiAvalanche> avalanche_guard_;
  std::unique_ptr<DynamicTimeout> adaptive_timeout_;
  std::unique_ptr<ShortLinkTaskManager> short_tasks_;
  std::unique_ptr<ZombieTaskManager> zombie_tasks_;
  std::unique_ptr<LongLinkTaskManager> long_tasks_;
  std::unique_ptr<SignallingKeeper> keeper_;
  std::unique_ptr<NetSourceTimerCheck> address_check_;
  std::unique_ptr<TimingSync> sync_;
  ConnectionVerdict verdict_;

  ScopedSlot active_slot_;
  ScopedSlot traffic_slot_;
};

}  // namespace norq::transport
