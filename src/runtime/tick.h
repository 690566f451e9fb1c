#pragma once

#include <compare>
#include <cstdint>

#include "platform/environment.h"

namespace norq {

/// The clock of every duration and deadline: milliseconds that never jump or restart. 0 lies weeks in the past.
inline uint64_t CurrentTickMs() { return platform::Env().TickMs(); }

/// The time from `start` to `now`; 0 when `start` lies ahead.
inline uint64_t TickSpanMs(uint64_t start, uint64_t now = CurrentTickMs()) { return start <= now ? now - start : 0; }

/// The tick `milliseconds` from now, or `platform::kNoDeadline` when that is out of range.
inline uint64_t DeadlineAfterMs(uint64_t milliseconds) {
  const uint64_t now = CurrentTickMs();
  return milliseconds < platform::kNoDeadline - now ? now + milliseconds : platform::kNoDeadline;
}

/// A millisecond stamp on a scale that is 2,000,000,000 when the library is loaded. 0 means that none was taken.
class TickCount64 {
 public:
  explicit TickCount64(bool now = false) {
    if (now) Refresh();
  }

  TickCount64& Refresh();
  uint64_t value() const { return value_; }

  bool operator==(const TickCount64&) const = default;
  std::strong_ordering operator<=>(TickCount64 other) const { return value_ <=> other.value_; }
  int64_t operator-(TickCount64 earlier) const { return static_cast<int64_t>(value_ - earlier.value_); }

 private:
  uint64_t value_ = 0;
};

}  // namespace norq
