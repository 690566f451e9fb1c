#pragma once

#include <cstdint>

#include "app/active_logic.h"
#include "queue/alarm.h"
#include "queue/message_queue.h"
#include "runtime/scoped_slot.h"
#include "transport/link_status.h"

namespace norq::transport {

class LongLink;

/// Why a connect is wanted.
enum ConnectKind : int {
  kConnectForTask = 0,
  kConnectAuto = 1,  ///< The link was lost, or the application's activity changed.
  kConnectNetworkChange = 2,
};

/// The seconds that must lie between the starts of two connects, as things stand now.
uint32_t __Interval(ConnectKind kind, const ActiveLogic& active_logic);

/// Decides when the long link connects again: the less the user is looking, the longer the pause between attempts.
/// Used on the thread of its queue.
class LongLinkConnectMonitor {
 public:
  LongLinkConnectMonitor(ActiveLogic& active_logic, LongLink& longlink, MessageQueue::QueueId_t queue);
  ~LongLinkConnectMonitor();

  /// Starts a connect unless the last one began too recently. True when the link is connected now.
  bool ConnectForTask();
  /// Drops the link and connects again. True when nothing is left to wait for.
  bool NetworkChange();

 private:
  void __OnSignalActive(bool active);
  void __OnSignalForeground(bool foreground);
  void __OnLongLinkStatuChanged(TLongLinkStatus status);

  // Both answer the milliseconds that are still to wait.
  uint64_t __AutoIntervalConnect();
  uint64_t __IntervalConnect(ConnectKind kind);

  ActiveLogic& active_logic_;
  LongLink& longlink_;
  MessageQueue::HandlerGuard async_handler_;
  Alarm alarm_;
  ScopedSlot active_slot_;
  ScopedSlot foreground_slot_;
  ScopedSlot status_slot_;
};

}  // namespace norq::transport
