#include "base/timer_manager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "queue/alarm.h"

namespace time_tool {

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  Timer(std::weak_ptr<TimerManager::Dispatcher> dispatcher, std::function<void()> action, uint64_t intervalMs,
        uint64_t times)
      : dispatcher_(std::move(dispatcher)),
        action_(std::move(action)),
        intervalMs_(static_cast<int>(std::min<uint64_t>(intervalMs, std::numeric_limits<int>::max()))),
        timesLeft_(times),
        alarm_([this] { dispatch(); }, false, norq::kLogTag) {}

  void armIfAnyLeft() {
    if (timesLeft_ == 0) return;
    --timesLeft_;
    alarm_.Start(intervalMs_);
  }

 private:
  void dispatch() {
    const std::shared_ptr<TimerManager::Dispatcher> dispatcher = dispatcher_.lock();
    if (!dispatcher) return;
    (*dispatcher)([weak = weak_from_this()] {
      if (const std::shared_ptr<Timer> timer = weak.lock()) timer->fire();
    });
  }

  void fire() {
    if (dispatcher_.expired()) return;
    armIfAnyLeft();
    action_();
  }

  const std::weak_ptr<TimerManager::Dispatcher> dispatcher_;
  const std::function<void()> action_;
  const int intervalMs_;
  uint64_t timesLeft_;
  norq::Alarm alarm_;  ///< Last, since its destructor waits for `dispatch`.
};

std::shared_ptr<Timer> TimerManager::createTimer(std::function<void()> action, uint64_t intervalMs, uint64_t times) {
  auto timer = std::make_shared<Timer>(dispatcher_, std::move(action), intervalMs, times);
  timer->armIfAnyLeft();
  return timer;
}

}  // namespace time_tool
