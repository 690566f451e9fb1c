#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "logfile/log_cache_buffer.h"
#include "platform/file.h"
#include "runtime/lock.h"

namespace norq {

inline constexpr std::string_view kLogFileExtension = ".nqlog";

/// Appends blocks to the file of the day on which they are stored. A block is written whole or not at all; trouble is
/// reported on the debugger output. Any thread; the lock here is the appender's file lock.
class DayFile {
 public:
  struct Settings {
    std::string directory;  ///< When empty, nothing is written.
    std::string name_prefix;
    bool keep_open = false;  ///< From block to block, rather than opening the file for each.
  };

  /// `packer` makes the plain blocks, and must live until `Close`.
  void Open(Settings settings, const LogCacheBuffer& packer);
  /// Whatever is stored from now until the next `Open` is dropped.
  void Close();

  /// That of the last `Open`.
  std::string directory() const;

  void log_store_block(std::string_view block);
  /// Stores `text` as a plain block.
  void StoreText(std::string_view text);

 private:
  /// The file last opened by its date. It shows when the wall clock has been set.
  struct LastFile {
    std::string path;
    int64_t unix_seconds = 0;
    uint64_t tick = 0;
  };

  void Store(std::string_view block);
  bool log_open_day_file();
  std::string log_file_name(int64_t unix_seconds) const;
  void OpenForAppending(const std::string& path);
  void NoteClockJump(int64_t now, uint64_t tick);
  bool log_file_write(std::string_view block);
  void log_close_file() { file_.reset(); }
  AutoBuffer Pack(std::string_view text) const;

  mutable SysMutex mutex_;
  Settings settings_;
  const LogCacheBuffer* packer_ = nullptr;  ///< Null while closed.
  platform::UniqueFile file_;
  std::string file_date_;  ///< The local date on which `file_` was opened.
  LastFile last_file_;
};

}  // namespace norq
