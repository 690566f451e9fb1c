#pragma once

#include <cstdint>

namespace norq::platform {

/// A moment as the calendar and the clock of the machine's time zone show it.
struct LocalTime {
  int year = 0;
  int month = 0;  ///< 1 to 12
  int day = 0;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_seconds = 0;       ///< East of UTC, as in force at that moment.
  int standard_offset_seconds = 0;  ///< The same without daylight saving.
};

/// Converts seconds since 1970-01-01 UTC. Any thread.
LocalTime ToLocalTime(int64_t unix_seconds);

}  // namespace norq::platform
