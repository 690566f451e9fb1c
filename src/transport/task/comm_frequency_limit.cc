#include "transport/task/comm_frequency_limit.h"

#include "log/log.h"
#include "runtime/tick.h"

namespace norq {

CommFrequencyLimit::CommFrequencyLimit(size_t count, uint64_t time_span_ms) : count_(count), time_span_(time_span_ms) {
  NORQ_ASSERT(count_ > 0);
  NORQ_ASSERT(time_span_ > 0);
}

bool CommFrequencyLimit::Check() {
  const uint64_t now = CurrentTickMs();
  if (!touch_times_.empty() && now < touch_times_.front()) {
    NORQ_LOG_WARN("Must be modified time.now=%_", now);
    touch_times_.assign(touch_times_.size(), now - 1);
  }

  if (touch_times_.size() > count_) {
    NORQ_ASSERT(now > touch_times_.front());
    if (now - touch_times_.front() <= time_span_) {
      NORQ_LOG_WARN("Freq Limit, count:%0 in %1 milsec", count_, time_span_);
      return false;
    }
    __DropOldTouchTimes(now);
  }
  touch_times_.push_back(now);
  return true;
}

void CommFrequencyLimit::__DropOldTouchTimes(uint64_t now) {
  while (!touch_times_.empty() && now - touch_times_.front() > time_span_) touch_times_.pop_front();
}

}  // namespace norq
