#pragma once

// The local dates and times of lines, notes and file names. The texts do not depend on the host's locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace norq {

uint8_t LocalHourNow();

/// "20240131"
std::string LocalDateDigits(int64_t unix_seconds);
/// "20240131235959"
std::string LocalDateTimeDigits(int64_t unix_seconds);
/// "2024-01-31 +0800 23:59:59", with the offset in force.
std::string NoteTimeText(int64_t unix_seconds);
/// "2024-01-31 +8.0 23:59:59", with the standard offset. Each thread makes it once a second; it is valid until that
/// thread's next call.
std::string_view LineTimeText(int64_t unix_seconds);

}  // namespace norq
