#pragma once

// The assertion writers. Each writes one fatal record and returns: no assertion stops the program.

#include <cstdarg>
#include <string_view>

#include <norq/export.h>

#include "log/log_sink.h"

extern "C" NORQ_EXPORT void __ASSERT(const char* file, int line, const char* function, const char* expression);

namespace norq {

[[gnu::format(printf, 5, 6)]] void __ASSERT_MSG(const char* file, int line, const char* function,
                                                const char* expression, const char* format, ...);
void __ASSERT_MSGV(const char* file, int line, const char* function, const char* expression, const char* format,
                   va_list arguments);

/// Only the site of `info` is used. `message` is never read as a format.
void log_report_assert(const LogRecordInfo& info, std::string_view expression, std::string_view message);

}  // namespace norq
