#pragma once

// Log statements. Below the threshold a statement costs one comparison: its arguments are not evaluated.
//
//   NORQ_LOG_INFO("task start taskid:%_, cgi:%_", task.taskid, task.cgi);
//
// type_safe_format.h describes the formats, log_tags.h where the tag comes from.

#include "log/assertion.h"
#include "log/log_record.h"
#include "log/log_tags.h"
#include "log/scope_log.h"

#define NORQ_LOG(level, ...) \
  (::norq::log_level_enabled(level) ? void(::norq::LogRecord(level, kLogTag, NORQ_SITE)(__VA_ARGS__)) : void())

#define NORQ_LOG_VERBOSE(...) NORQ_LOG(::norq::LogLevel::kVerbose, __VA_ARGS__)
#define NORQ_LOG_DEBUG(...) NORQ_LOG(::norq::LogLevel::kDebug, __VA_ARGS__)
#define NORQ_LOG_INFO(...) NORQ_LOG(::norq::LogLevel::kInfo, __VA_ARGS__)
#define NORQ_LOG_WARN(...) NORQ_LOG(::norq::LogLevel::kWarn, __VA_ARGS__)
#define NORQ_LOG_ERROR(...) NORQ_LOG(::norq::LogLevel::kError, __VA_ARGS__)
#define NORQ_LOG_FATAL(...) NORQ_LOG(::norq::LogLevel::kFatal, __VA_ARGS__)

/// A statement with a printf format.
#define NORQ_LOG_PRINTF(level, ...) NORQ_LOG(level, ::norq::kPrintfStyle, __VA_ARGS__)

/// An empty record that gathers `NORQ_LOG_INTO` pieces and is written, at their highest level, when it goes.
///
///   LogRecord closing = NORQ_LOG_GROUP();
///   NORQ_LOG_INTO(closing, LogLevel::kWarn, "remote disconnect, sock:%_", sock);
#define NORQ_LOG_GROUP() ::norq::LogRecord(::norq::LogLevel::kVerbose, kLogTag, NORQ_SITE)
#define NORQ_LOG_INTO(group, level, ...) \
  (::norq::log_level_enabled(level) ? void((group).Raise(level)(__VA_ARGS__)) : void())

/// Writes the assertion record for the text `expression`, with an optional format and arguments. Execution goes on.
#define NORQ_ASSERT_FAILED(expression, ...)                                         \
  (::norq::log_level_enabled(::norq::LogLevel::kFatal)                              \
       ? void(NORQ_LOG_GROUP().MarkAssertion(expression) __VA_OPT__((__VA_ARGS__))) \
       : void())

/// The same when `condition`, which is always evaluated, is false.
#define NORQ_ASSERT(condition, ...) ((condition) ? void() : NORQ_ASSERT_FAILED(#condition __VA_OPT__(, ) __VA_ARGS__))

/// Traces the enclosing scope under the function's qualified name, with an optional format and arguments.
#define NORQ_SCOPE_LOG(level, ...) NORQ_SCOPE_LOG_AS(level, NORQ_SITE.function __VA_OPT__(, ) __VA_ARGS__)
#define NORQ_SCOPE_LOG_AS(level, name, ...) \
  const ::norq::ScopeLog scope_log(         \
      level, kLogTag, name, NORQ_SITE,      \
      __VA_OPT__(::norq::log_level_enabled(level) ? ::norq::FormatTypeSafe(__VA_ARGS__) :) "")
