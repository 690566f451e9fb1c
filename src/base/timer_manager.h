#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace time_tool {

/// The handle of a timer. Dropping it cancels the timer, also a firing that is already with the dispatcher.
class Timer;

/// Makes timers on the library's clock, whose actions run wherever the dispatcher runs what it is given. The manager
/// and the handles are used on that thread only. Destroying the manager cancels its timers.
class TimerManager {
 public:
  /// Called on the shared queue's thread.
  using Dispatcher = std::function<void(std::function<void()>)>;

  explicit TimerManager(const Dispatcher& dispatcher) : dispatcher_(std::make_shared<Dispatcher>(dispatcher)) {}

  /// Runs `action` `times` times, each `intervalMs` after the last. The action may drop the handle.
  [[nodiscard]] std::shared_ptr<Timer> createTimer(std::function<void()> action, uint64_t intervalMs, uint64_t times);

 private:
  std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace time_tool
