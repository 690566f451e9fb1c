#pragma once

#include <functional>
#include <string>

#include "net/socket/socket_select.h"
#include "queue/message_queue.h"
#include "runtime/scoped_slot.h"
#include "runtime/thread.h"
#include "transport/address/resolver_pair.h"
#include "transport/task/comm_frequency_limit.h"

namespace norq {
class ActiveLogic;
}  // namespace norq

namespace norq::transport {

class LongLink;
class LongLinkSpeedTestItem;
class NetSource;

/// Looks for a way off a fallback address. While the application is active and the long link's address is a proxy's or
/// a backup, it resolves the link's host at every interval and probes one of the answers, on a worker thread.
class NetSourceTimerCheck {
 public:
  static constexpr int kCheckIntervalMs = 150'000;
  /// The longest that a probe waits for its next step.
  static constexpr int kProbeWaitMs = 10'000;

  /// The checks run on `queue`. The other arguments must outlive this.
  NetSourceTimerCheck(NetSource* net_source, ActiveLogic& active_logic, LongLink& long_link,
                      MessageQueue::QueueId_t queue);
  /// Ends a running probe and joins the worker.
  ~NetSourceTimerCheck();

  /// Ends a running probe; the checks go on. From any thread; takes effect on the queue's.
  void CancelConnect();
  bool IsProbing() const { return !thread_.isended(); }

  /// Called on the worker when a probe was answered; it must not wait for the queue. Set before the first check.
  std::function<void()> fun_time_check_suc_;

 private:
  // From any thread; they take effect on the queue's.
  void __OnActiveChanged(bool active);
  void __StartCheck();

  // On the queue's thread.
  void __StopCheck();
  void __Check();
  void BreakProbe();

  // On the worker.
  void __Run(const std::string& host);
  bool __TryConnnect(const std::string& host);
  void DriveProbe(LongLinkSpeedTestItem& probe);

  Thread thread_;
  ScopedSlot active_slot_;
  NetSource* const net_source_;
  SelectBreaker breaker_;
  CommFrequencyLimit frequency_limit_;
  LongLink& long_link_;
  MessageQueue::HandlerGuard handler_;
  MessageQueue::MessagePost_t asyncpost_ = MessageQueue::KInvalidPost;  ///< The repeating check.
  ResolverPair resolvers_;
};

}  // namespace norq::transport
