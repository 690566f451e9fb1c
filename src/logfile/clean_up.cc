#include "logfile/clean_up.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "log/log.h"
#include "logfile/day_file.h"
#include "platform/process.h"
#include "runtime/lock.h"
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

/// The directories that have a clean-up waiting or working. Never destroyed, because clean-up threads may end while the
/// process exits.
struct ClaimedDirectories {
  SysMutex mutex;
  std::set<std::string> directories;
  const ClaimedDirectories* parents = nullptr;  ///< Kept reachable in a forked child, for the leak checkers.
};

// Made at load, before any fork. A forked child has none of the threads that hold its parent's claims, and may find
// their lock taken for good, so it starts with claims of its own.
ClaimedDirectories* claimed_directories = [] {
  platform::CallInForkedChild([] { claimed_directories = new ClaimedDirectories{.parents = claimed_directories}; });
  return new ClaimedDirectories;
}();

/// A directory's right to the one clean-up that may wait or run for it, held from the schedule to the run's end.
class CleanUpClaim {
 public:
  explicit CleanUpClaim(std::string directory) : directory_(std::move(directory)) {
    const LockGuard lock(claimed_.mutex);
    held_ = claimed_.directories.insert(directory_).second;
  }
  ~CleanUpClaim() {
    if (!held_) return;
    const LockGuard lock(claimed_.mutex);
    claimed_.directories.erase(directory_);
  }
  CleanUpClaim(const CleanUpClaim&) = delete;
  CleanUpClaim& operator=(const CleanUpClaim&) = delete;

  bool held() const { return held_; }
  const std::string& directory() const { return directory_; }

 private:
  /// Where the claim was taken, so that one left from before a fork never ends a claim of the child.
  ClaimedDirectories& claimed_ = *claimed_directories;
  const std::string directory_;
  bool held_ = false;
};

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
  auto claim = std::make_shared<const CleanUpClaim>(directory);
  if (!claim->held()) return;
  // The work item, and the claim with it, goes when the run has ended, or at once when no thread could be made.
  Thread([claim] { log_remove_expired(claim->directory()); }, "log clean-up").start_delayed(kCleanUpDelayMs);
}

}  // namespace norq
