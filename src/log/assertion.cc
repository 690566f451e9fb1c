#include "log/assertion.h"

#include <string>

#include "log/log_record.h"
#include "log/log_tags.h"

namespace norq {
namespace {

std::string_view OrEmpty(const char* text) { return text != nullptr ? text : ""; }

void Report(const char* file, int line, const char* function, const char* expression, std::string_view message) {
  log_report_assert({.site = {OrEmpty(file), OrEmpty(function), line}}, OrEmpty(expression), message);
}

}  // namespace

void __ASSERT_MSG(const char* file, int line, const char* function, const char* expression, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  __ASSERT_MSGV(file, line, function, expression, format, arguments);
  va_end(arguments);
}

void __ASSERT_MSGV(const char* file, int line, const char* function, const char* expression, const char* format,
                   va_list arguments) {
  Report(file, line, function, expression, format != nullptr ? detail::FormatPrintf(format, arguments) : "");
}

void log_report_assert(const LogRecordInfo& info, std::string_view expression, std::string_view message) {
  const std::string text = FormatTypeSafe("[ASSERT(%_)]%_", expression, message);
  LogRecordInfo head{.level = LogLevel::kFatal, .tag = kLogTag, .site = info.site, .time = get_unix_time_of_day()};
  log_dispatch(&head, std::string_view(text).substr(0, detail::kLongestPrintfText));
}

}  // namespace norq

void __ASSERT(const char* file, int line, const char* function, const char* expression) {
  norq::Report(file, line, function, expression, "");
}
