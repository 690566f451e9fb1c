#pragma once

#include <atomic>
#include <cstdint>

#include <boost/signals2/signal.hpp>

#include "queue/alarm.h"

namespace norq {

/// Whether the application is in the foreground, and whether it has been away so long that it counts as inactive.
///
/// Reached through `SharedSingleton`. The state changes, and the signals are emitted, on the shared queue's thread;
/// any thread may read it.
class ActiveLogic {
 public:
  static constexpr int kInactiveTimeoutMs = 600'000;

  /// Starts active, in the background.
  ActiveLogic();
  ~ActiveLogic();

  /// The slot on `baseevent::ForegroundSignal`: hands the event to the process-wide instance.
  static void OnForegroundSignal(bool foreground);
  /// From any thread; takes effect on the shared queue's.
  void OnForeground(bool foreground);

  bool ActiveFlag() const { return active_; }
  bool ForegroundFlag() const { return foreground_; }
  /// The tick of construction until the first change.
  uint64_t ForegroundChangeTick() const { return foreground_change_tick_; }

  boost::signals2::signal<void(bool foreground)> ForegroundChanged;
  boost::signals2::signal<void(bool active)> ActiveChanged;

 private:
  static constexpr const char* kLogTag = baseevent::kLogTag;

  void __OnInActive();

  std::atomic<bool> foreground_{false};
  std::atomic<bool> active_{true};
  std::atomic<uint64_t> foreground_change_tick_{CurrentTickMs()};
  Alarm m_alarm;
};

}  // namespace norq
