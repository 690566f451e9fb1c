#include "log/scope_log.h"

#include <string>

#include "log/type_safe_format.h"

namespace norq {
namespace {

constexpr size_t kLongestName = 127;
constexpr size_t kLongestLine = 1023;

}  // namespace

void ScopeLog::Enter(const LogRecordInfo& info, std::string_view name, std::string_view entry_text) {
  name_ = name.substr(0, kLongestName);
  LogRecordInfo& head = info_.emplace(info);
  head.time = get_unix_time_of_day();
  const std::string line = FormatTypeSafe("-> %_ %_", name_, entry_text);
  log_dispatch(&head, std::string_view(line).substr(0, kLongestLine));
}

void ScopeLog::Leave(LogRecordInfo& info) const {
  const UnixTime start = info.time;
  info.time = get_unix_time_of_day();
  const int64_t elapsed_ms =
      (info.time.seconds - start.seconds) * 1000 + (info.time.microseconds - start.microseconds) / 1000;
  log_dispatch(&info, FormatTypeSafe("<- %_ +%_, ", name_, elapsed_ms));
}

}  // namespace norq
