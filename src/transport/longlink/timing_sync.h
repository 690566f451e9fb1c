#pragma once

#include "app/active_logic.h"
#include "queue/alarm.h"
#include "runtime/lock.h"
#include "runtime/scoped_slot.h"
#include "transport/link_status.h"

namespace norq::transport {

/// While the long link is down, asks the application at intervals to synchronise by other means (`RequestSync`).
/// Every operation may be called from any thread.
class TimingSync {
 public:
  /// Starts out waiting, as for a link that is down.
  explicit TimingSync(ActiveLogic& active_logic);

  void OnLongLinkStatuChanged(TLongLinkStatus status);
  // Both start a pending wait afresh, with the interval that now applies.
  void OnActiveChanged(bool active);
  void NetworkChange();

 private:
  static int __SyncInterval(bool active);
  void __OnAlarm();
  void RestartIfPending(bool active);
  void StartUnlessConnected(bool active);

  ActiveLogic& active_logic_;
  /// Keeps a start on another thread from undoing the cancel for a connected link.
  SysMutex mutex_;
  bool link_connected_ = false;
  Alarm alarm_;
  ScopedSlot active_slot_;
};

}  // namespace norq::transport
