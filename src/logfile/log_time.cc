/*
 * Converts Unix seconds to local time and puts the texts together from single digits and
 * separators. Date, clock and offset come from shared helpers, so the formats differ only in
 * separators and in the kind of offset. The text for log lines is cached for each thread, because
 * consecutive lines often fall within the same second.
 */
#include "logfile/log_time.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "log/log.h"
#include "platform/local_time.h"

namespace norq {
namespace {

using platform::LocalTime;
using platform::ToLocalTime;

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;

// Expects 0 to 99; 7 gives "07".
std::string TwoDigits(int value) { return FormatTypeSafe("%_%_", value / 10, value % 10); }

std::string DateText(const LocalTime& time, std::string_view separator) {
  return FormatTypeSafe("%0%3%1%3%2", time.year, TwoDigits(time.month), TwoDigits(time.day), separator);
}

std::string ClockText(const LocalTime& time, std::string_view separator) {
  return FormatTypeSafe("%0%3%1%3%2", TwoDigits(time.hour), TwoDigits(time.minute), TwoDigits(time.second), separator);
}

std::string TextWithOffset(const LocalTime& time, bool west_of_utc, std::string_view offset) {
  return FormatTypeSafe("%_ %_%_ %_", DateText(time, "-"), west_of_utc ? "-" : "+", offset, ClockText(time, ":"));
}

// Shows the standard offset in hours with one decimal: 19800 seconds give "+5.5". The sign is
// passed separately because the number is made from the absolute value.
std::string MakeLineTimeText(const LocalTime& time) {
  const double hours = std::abs(time.standard_offset_seconds) / double{kSecondsPerHour};
  std::array<char, 16> digits{};
  char* const end = std::to_chars(digits.begin(), digits.end(), hours, std::chars_format::fixed, 1).ptr;
  return TextWithOffset(time, time.standard_offset_seconds < 0, std::string_view(digits.begin(), end));
}

}  // namespace

uint8_t LocalHourNow() { return static_cast<uint8_t>(ToLocalTime(get_unix_time_of_day().seconds).hour); }

std::string LocalDateDigits(int64_t unix_seconds) { return DateText(ToLocalTime(unix_seconds), ""); }

std::string LocalDateTimeDigits(int64_t unix_seconds) {
  // One conversion serves both halves, so date and clock always belong together.
  const LocalTime time = ToLocalTime(unix_seconds);
  return DateText(time, "") + ClockText(time, "");
}

std::string NoteTimeText(int64_t unix_seconds) {
  const LocalTime time = ToLocalTime(unix_seconds);
  // Dividing the absolute value keeps the digits free of signs: -12600 seconds give 3 hours and 30
  // minutes, hence "-0330".
  const int offset = std::abs(time.utc_offset_seconds);
  return TextWithOffset(time, time.utc_offset_seconds < 0,
                        TwoDigits(offset / kSecondsPerHour) + TwoDigits(offset % kSecondsPerHour / kSecondsPerMinute));
}

std::string_view LineTimeText(int64_t unix_seconds) {
  // Nothing here has a destructor: a thread may log until its very end.
  thread_local struct {
    // Empty until the thread's first call, so that even second 0 is not mistaken for a cached one.
    std::optional<int64_t> unix_seconds;
    std::array<char, 40> text;
    size_t length;
  } last{};
  if (last.unix_seconds != unix_seconds) {
    // The text is cut to the array and has no terminator; only `length` tells where it ends.
    last.length = MakeLineTimeText(ToLocalTime(unix_seconds)).copy(last.text.data(), last.text.size());
    last.unix_seconds = unix_seconds;
  }
  return {last.text.data(), last.length};
}

}  // namespace norq
