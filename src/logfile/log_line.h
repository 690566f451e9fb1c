#pragma once

// The text of a record, for the file and for the console.

#include <cstddef>
#include <string_view>

#include "log/log_sink.h"
#include "runtime/ptr_buffer.h"

namespace norq {

/// The room for one line; a longer body is cut.
inline constexpr size_t kLogLineCapacity = 16384;

/// Appends one line, which always ends in a line feed, to `out`. Without `info` the line has no head.
///
///   [I][2024-01-31 +8.0 23:59:59.123][4711, 4711*][norq::transport][net_core.cc, StartTask, 42][the body
void log_format_line(const LogRecordInfo* info, std::string_view body, PtrBuffer& out);

/// Writes a record to the debugger output, without time and ids. Nothing without `info`.
void log_console_line(const LogRecordInfo* info, std::string_view text);

/// Writes a note about the appender's own trouble to the debugger output, whether or not the console log is enabled.
void log_console_printf(std::string_view note);

/// The bare name in a function's signature, or the whole text when it is no signature; at most 127 characters.
std::string_view log_short_function_name(std::string_view name);

}  // namespace norq
