#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "net/socket/select_breaker.h"
#include "platform/socket.h"
#include "queue/message_queue.h"
#include "runtime/auto_buffer.h"
#include "runtime/lock.h"
#include "runtime/thread.h"
#include "transport/address/resolver_pair.h"
#include "transport/connect_profile.h"
#include "transport/error_codes.h"
#include "transport/link_packer_hooks.h"
#include "transport/link_status.h"
#include "transport/longlink/long_link_identify_checker.h"
#include "transport/longlink/send_queue.h"
#include "transport/longlink/smart_heartbeat.h"
#include "transport/task_record.h"

namespace norq::transport {

class NetSource;

/// The one long TCP connection to an access point.
///
/// Each connection is a run of the link's own thread: `LongLinkConnector` finds the addresses and races connects to
/// them, then `ReadWriteLoop` carries packets and heartbeats until the connection ends. The link never reconnects by
/// itself. `StartConnect` and `Disconnect` belong to the thread of its queue; the rest may be called from any thread.
class LongLink {
 public:
  using TLongLinkStatus = transport::TLongLinkStatus;
  using ProfilePtr = std::shared_ptr<const ConnectProfile>;

  /// `net_source` must outlive the link. A `heartbeat_learner` chooses the interval while the hooks fix none.
  LongLink(MessageQueue::QueueId_t queue, NetSource& net_source,
           std::unique_ptr<SmartHeartbeat> heartbeat_learner = nullptr);
  /// Disconnects. A class that overrides a step of the run must do so itself, in its own destructor.
  virtual ~LongLink();

  /// Starts a run unless one is connecting or connected, and stores in `started` whether it did. True when the link is
  /// connected already.
  bool StartConnect(bool* started = nullptr);
  /// Ends the run, if any, and waits for it: afterwards no callback below is running. `reason` is not 0.
  void Disconnect(int reason);

  /// Queues a task's packet. False when the link is not connected.
  bool Send(const AutoBuffer& body, const AutoBuffer& extension, const Task& task);
  /// Queues a packet that expects no response, unless others are waiting.
  bool SendWhenNoData(const AutoBuffer& body, const AutoBuffer& extension, uint32_t cmdid, uint32_t taskid);
  /// Withdraws the task's packet. False when there is none, or it has begun to go out.
  bool Stop(uint32_t taskid);

  TLongLinkStatus ConnectStatus() const { return status_; }
  /// Of the current or the last run.
  ConnectProfile Profile() const { return *SharedProfile(); }
  /// The same without a copy: a snapshot that never changes. Never null.
  ProfilePtr SharedProfile() const;

  /// Every change of status, in order, emitted on the queue's thread.
  boost::signals2::signal<void(TLongLinkStatus status)> StatusSignal;

  // Set before the first connect, or left empty. Called on the link's thread with no lock held; they must not wait for
  // the queue.

  /// The task's packet has begun to go out.
  std::function<void(uint32_t taskid)> OnSend;
  /// Part of a response has arrived.
  std::function<void(uint32_t taskid, size_t cached_size, size_t package_length)> OnRecv;
  /// A whole packet, whose buffers may be taken over; or, with another kind than `kEctOK` and both ids 0, the failure
  /// of the connect or the connection.
  std::function<void(ErrCmdType kind, int code, uint32_t cmdid, uint32_t taskid, AutoBuffer& body,
                     AutoBuffer& extension, const ProfilePtr& profile)>
      OnResponse;
  /// An address has proved good or bad. `line` tells the reporting places apart.
  std::function<void(int line, ErrCmdType kind, int code, const std::string& ip, uint16_t port)> OnNetworkReport;

 protected:
  /// Makes the read/write loop's wait return. From any thread.
  virtual void __WakeUpReadWrite();

  // On the link's thread.
  virtual void __Run();
  /// An empty socket when the connect has failed, which is then reported already.
  virtual platform::Socket __RunConnect(ConnectProfile& profile);
  /// Returns when the connection has ended, with the reason in `kind` and `code`.
  virtual void __RunReadWrite(platform::SocketHandle sock, ErrCmdType& kind, int& code, ConnectProfile& profile);

 private:
  void PrepareRun();
  void FailConnect(const ConnectProfile& profile);
  void CarryPackets(platform::Socket sock, ConnectProfile& profile);
  void Enqueue(const AutoBuffer& body, const AutoBuffer& extension, const Task& task);

  void __ConnectStatus(TLongLinkStatus status);
  void __UpdateProfile(const ConnectProfile& profile);
  void __ReportError(ErrCmdType kind, int code, const ConnectProfile& profile, bool notify);

  MessageQueue::HandlerGuard async_handler_;
  NetSource& net_source_;
  /// Orders the start of a run, its tracker's life, the queueing of packets and a disconnect among each other.
  SysMutex mutex_;
  Thread thread_;
  std::unique_ptr<longlink_tracker> tracker_;
  ResolverPair resolvers_;
  SelectBreaker connect_breaker_;
  std::atomic<TLongLinkStatus> status_{kLongLinkIdle};
  mutable SysMutex profile_mutex_;
  ProfilePtr profile_;
  ProfilePtr previous_profile_;  ///< Of the run before the current one.
  std::atomic<int> disconnect_reason_{kDisconnectNone};
  SelectBreaker rw_breaker_;
  LongLinkIdentifyChecker identify_checker_;
  SendQueue send_list_;
  const std::unique_ptr<SmartHeartbeat> heartbeat_learner_;
};

/// How the task manager makes and deletes its link.
namespace LongLinkChannelFactory {
extern LongLink* (*const Create)(MessageQueue::QueueId_t queue, NetSource& net_source);
extern void (*const Destroy)(LongLink* longlink);
}  // namespace LongLinkChannelFactory

}  // namespace norq::transport
