#pragma once

#include <atomic>

#include "runtime/scoped_slot.h"

namespace norq::transport {

struct QueuedTask;

/// Logs the start and the end of each period in which the network is weak: usable, but slow or reached only over a
/// second-choice address. Events count only while the application is in the foreground.
///
/// Reached through `SharedSingleton`, from any thread.
class WeakNetworkLogic {
 public:
  WeakNetworkLogic();

  /// A connect has ended. `index` is the winner's place among the candidates.
  void OnConnectEvent(bool success, int rtt_ms, int index);
  /// A piece of a response came `span_ms` after the request, or after the piece before.
  void OnPkgEvent(bool first_package, int span_ms);
  /// A task has ended.
  void OnTaskEvent(const QueuedTask& record);

 private:
  void __SignalForeground(bool foreground);
  /// False when a period already runs.
  bool StartPeriod() { return !in_weak_period_.exchange(true); }
  void EndPeriod();

  std::atomic<bool> in_weak_period_{false};
  ScopedSlot foreground_slot_;
};

}  // namespace norq::transport
