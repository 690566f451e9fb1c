#include "logfile/clean_up.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "log/log.h"
#include "logfile/day_file.h"
#include "runtime/thread.h"

namespace norq {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kCleanUpDelayMs = 120'000;
constexpr int64_t kMaxAgeSeconds = 10 * 24 * 60 * 60;

bool IsDumpFolderName(const std::string& name) {
  constexpr size_t kDateDigits = 8;
  return name.size() == kDateDigits && name.find_first_not_of("0123456789") == std::string::npos;
}

bool IsExpired(const fs::directory_entry& entry, int64_t now) {
  std::error_code error;
  const bool is_ours = entry.is_directory(error)
                           ? IsDumpFolderName(entry.path().filename())
                           : entry.is_regular_file(error) && entry.path().extension() == kLogFileExtension;
  if (!is_ours) return false;
  const fs::file_time_type written = entry.last_write_time(error);
  return !error &&
         now - std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written)) > kMaxAgeSeconds;
}

}  // namespace

void log_remove_expired(const std::string& directory) {
  const int64_t now = get_unix_time_of_day().seconds;
  std::error_code listing_error;
  for (fs::directory_iterator entry(directory, listing_error), end; !listing_error && entry != end;
       entry.increment(listing_error)) {
    std::error_code error;
    if (IsExpired(*entry, now)) fs::remove_all(entry->path(), error);
    if (error)
      NORQ_LOG_ERROR("log clean-up error:%_ %_, path:%_", error.value(), error.message(), entry->path().c_str());
  }
}

void ScheduleLogCleanUp(const std::string& directory) {
  Thread([directory] { log_remove_expired(directory); }, "log clean-up").start_delayed(kCleanUpDelayMs);
}

}  // namespace norq
