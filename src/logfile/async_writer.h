#pragma once

#include <string_view>
#include <vector>

#include "logfile/day_file.h"
#include "logfile/log_cache_buffer.h"
#include "runtime/auto_buffer.h"
#include "runtime/condition.h"
#include "runtime/lock.h"
#include "runtime/thread.h"

namespace norq {

/// Gathers lines in the cache, and moves its blocks to the file on a thread of its own: when a third of the cache is
/// full, when a line is urgent, and every 15 minutes. The lock here is the appender's buffer lock; it is never held
/// together with the file's.
class AsyncWriter {
 public:
  explicit AsyncWriter(DayFile& file);

  /// `cache` must live until `Stop`. The two are called in turn, by one thread at a time.
  void Start(LogCacheBuffer& cache);
  /// Returns when every line accepted so far has been stored.
  void Stop();

  /// Any thread; never waits for the disk. Drops the line when stopped.
  void log_write_async(std::string_view line, bool urgent);

 private:
  void log_writer_thread();
  void SealBlock();
  /// Releases the lock meanwhile.
  void StoreSealedBlocks(LockGuard<SysMutex>& lock);

  DayFile& file_;
  Thread thread_;

  /// Busy threads meet here at every line, and may have to sit out several of each other's.
  static constexpr int kSpinsBeforeSleep = 4000;
  SysMutex mutex_{kSpinsBeforeSleep};
  Condition wake_up_;
  LogCacheBuffer* sg_buffer_async = nullptr;  ///< Null while stopped.
  std::vector<AutoBuffer> sealed_blocks_;     ///< Out of the cache and not yet taken by the writer, oldest first.
  bool store_wanted_ = false;
  bool stopping_ = false;
};

}  // namespace norq
