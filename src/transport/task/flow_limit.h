#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/tick.h"
#include "transport/task_record.h"

namespace norq::transport {

/// A leaky bucket of request bytes, which drains more slowly while the application is inactive. Not locked.
class FlowLimit {
 public:
  static constexpr uint64_t MAX_VOL = 0x800000;
  /// What the bucket is cut to when the application becomes inactive.
  static constexpr uint64_t INACTIVE_MIN_VOL = 0x600000;

  explicit FlowLimit(bool active);

  /// True when `length` more bytes fit; only then are they charged.
  bool Check(const Task& task, size_t length);
  void Active(bool active);

 private:
  void __FlashCurVol();

  uint64_t funnel_speed_;  ///< Bytes per second.
  uint64_t cur_funnel_vol_ = 0;
  uint64_t time_lastflow_computer_ = CurrentTickMs();
};

}  // namespace norq::transport
