#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace norq {

/// Limits how many events may fall into a sliding window of time. Not locked.
class CommFrequencyLimit {
 public:
  /// Lets `count` + 1 events into any window of `time_span_ms`. Both must be above 0.
  CommFrequencyLimit(size_t count, uint64_t time_span_ms);

  /// True when an event is allowed now; it is then recorded.
  bool Check();

 private:
  void __DropOldTouchTimes(uint64_t now);

  const size_t count_;
  const uint64_t time_span_;
  std::deque<uint64_t> touch_times_;  ///< The ticks of the allowed events, oldest first.
};

}  // namespace norq
