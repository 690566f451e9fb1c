#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "log/source_site.h"

namespace norq {

enum class LogLevel : int32_t { kVerbose, kDebug, kInfo, kWarn, kError, kFatal, kNone };

/// Wall-clock time since 1970-01-01 UTC.
struct UnixTime {
  int64_t seconds = 0;
  int32_t microseconds = 0;
};

/// A clock that stands before 1970 gives 0.
UnixTime get_unix_time_of_day();

/// The head of a record, as the sink receives it.
struct LogRecordInfo {
  static constexpr int64_t kUnfilledId = -1;

  LogLevel level = LogLevel::kVerbose;
  std::string_view tag;
  SourceSite site;
  UnixTime time;
  int64_t pid = kUnfilledId;
  int64_t tid = kUnfilledId;
  int64_t main_tid = kUnfilledId;
};

/// Receives every finished record, on the thread that logs. `info` is null for a line without a head.
using LogSink = void (*)(const LogRecordInfo* info, std::string_view text);

/// Returns the previous sink. Without a sink, records are dropped.
LogSink log_install_sink(LogSink sink);

/// Fills the ids of `info`, which may be null, and hands the record to the sink.
void log_dispatch(LogRecordInfo* info, std::string_view text);

namespace detail {
inline constinit std::atomic<LogLevel> log_threshold{LogLevel::kNone};
}  // namespace detail

inline void log_set_threshold(LogLevel level) { detail::log_threshold.store(level, std::memory_order_relaxed); }

inline bool log_level_enabled(LogLevel level) { return detail::log_threshold.load(std::memory_order_relaxed) <= level; }

}  // namespace norq
