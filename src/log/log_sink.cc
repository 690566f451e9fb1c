#include "log/log_sink.h"

#include <algorithm>

#include "platform/environment.h"
#include "platform/process.h"

namespace norq {
namespace {

constinit std::atomic<LogSink> installed_sink{nullptr};

}  // namespace

UnixTime get_unix_time_of_day() {
  constexpr int64_t kMicrosPerSecond = 1'000'000;
  const int64_t micros = std::max<int64_t>(platform::Env().UnixMicros(), 0);
  return {micros / kMicrosPerSecond, static_cast<int32_t>(micros % kMicrosPerSecond)};
}

LogSink log_install_sink(LogSink sink) { return installed_sink.exchange(sink); }

void log_dispatch(LogRecordInfo* info, std::string_view text) {
  const LogSink sink = installed_sink.load();
  if (sink == nullptr) return;
  constexpr int64_t kUnfilled = LogRecordInfo::kUnfilledId;
  if (info != nullptr && info->pid == kUnfilled && info->tid == kUnfilled && info->main_tid == kUnfilled) {
    info->pid = current_process_id();
    info->tid = current_thread_id();
    info->main_tid = main_thread_id();
  }
  if (text.data() == nullptr) {
    if (info != nullptr) info->level = LogLevel::kFatal;
    text = "NULL == _log";
  }
  sink(info, text);
}

}  // namespace norq
