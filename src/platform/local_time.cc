#include "platform/local_time.h"

#include <ctime>

namespace norq::platform {
namespace {

std::tm BreakDown(time_t unix_seconds) {
  std::tm parts{};
  ::localtime_r(&unix_seconds, &parts);
  return parts;
}

/// The system tells only the offset in force, so during daylight saving this looks back to the last month without it.
int StandardOffsetSeconds(time_t unix_seconds, const std::tm& parts) {
  constexpr time_t kMonthSeconds = time_t{30} * 24 * 60 * 60;
  constexpr int kMonthsPerYear = 12;
  std::tm probe = parts;
  for (int months = 1; probe.tm_isdst > 0 && months <= kMonthsPerYear; ++months) {
    probe = BreakDown(unix_seconds - months * kMonthSeconds);
  }
  return static_cast<int>(probe.tm_gmtoff);
}

}  // namespace

LocalTime ToLocalTime(int64_t unix_seconds) {
  const std::tm parts = BreakDown(unix_seconds);
  return {.year = parts.tm_year + 1900,
          .month = parts.tm_mon + 1,
          .day = parts.tm_mday,
          .hour = parts.tm_hour,
          .minute = parts.tm_min,
          .second = parts.tm_sec,
          .utc_offset_seconds = static_cast<int>(parts.tm_gmtoff),
          .standard_offset_seconds = StandardOffsetSeconds(unix_seconds, parts)};
}

}  // namespace norq::platform
