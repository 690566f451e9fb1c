/*
 * Appends blocks, under one lock, to a file named after the local date. Both public ways of
 * storing lead to Store, which opens or reuses the file, writes at its end, and closes it again
 * unless it is to be kept open. Open must come first, because blocks are dropped while there is no
 * packer. The private methods expect the lock to be held already.
 */
#include "logfile/day_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "logfile/log_line.h"
#include "logfile/log_time.h"
#include "runtime/tick.h"

namespace norq {
namespace {

constexpr int64_t kToleratedClockJumpSeconds = 300;

/// Returns 0, or the stream's error after cutting off what part of `block` was written.
int AppendWhole(std::FILE& file, std::string_view block, int64_t old_length) {
  if (platform::WriteAll(file, block)) return 0;
  const int error = std::ferror(&file);
  platform::TruncateFile(file, old_length);
  // The flag would otherwise stay set on a stream that is used again, at least for the error text.
  std::clearerr(&file);
  return error;
}

}  // namespace

void DayFile::Open(Settings settings, const LogCacheBuffer& packer) {
  const LockGuard lock(mutex_);
  // A clock that was set back must not lead these lines into the file of another log.
  if (settings.directory != settings_.directory || settings.name_prefix != settings_.name_prefix) last_file_ = {};
  settings_ = std::move(settings);
  packer_ = &packer;
}

void DayFile::Close() {
  const LockGuard lock(mutex_);
  log_close_file();
  packer_ = nullptr;
}

std::string DayFile::directory() const {
  const LockGuard lock(mutex_);
  return settings_.directory;
}

void DayFile::log_store_block(std::string_view block) {
  const LockGuard lock(mutex_);
  if (packer_ != nullptr) Store(block);
}

void DayFile::StoreText(std::string_view text) {
  const LockGuard lock(mutex_);
  if (packer_ != nullptr) Store(Pack(text).View());
}

void DayFile::Store(std::string_view block) {
  if (block.empty() || settings_.directory.empty()) return;
  if (log_open_day_file()) log_file_write(block);
  if (!settings_.keep_open) log_close_file();
}

bool DayFile::log_open_day_file() {
  const int64_t now = get_unix_time_of_day().seconds;
  std::string date = LocalDateDigits(now);
  // Reuse needs keep_open; the first block after local midnight fails this test.
  if (file_ && date == file_date_) return true;
  log_close_file();
  file_date_ = std::move(date);

  // If the last file was opened at 1000000 and the clock now says 990000, the lines go on into
  // that file. last_file_ stays as it is, so this holds for each opening until the clock has
  // reached 1000000 again.
  if (now < last_file_.unix_seconds) {
    OpenForAppending(last_file_.path);
  } else {
    const LastFile opened{log_file_name(now), now, CurrentTickMs()};
    OpenForAppending(opened.path);
    // Compares with the previous last_file_, so it must come before the assignment.
    NoteClockJump(now, opened.tick);
    last_file_ = opened;
  }
  return file_ != nullptr;
}

std::string DayFile::log_file_name(int64_t unix_seconds) const {
  return FormatTypeSafe("%_/%__%_%_", settings_.directory, settings_.name_prefix, LocalDateDigits(unix_seconds),
                        kLogFileExtension);
}

void DayFile::OpenForAppending(const std::string& path) {
  // Append mode creates a missing file and writes at its current end, so after a truncation the
  // next write starts at the cut.
  file_ = platform::utf8_fopen(path, "ab");
  if (file_) return;
  const std::error_code error(errno, std::generic_category());
  log_console_printf(FormatTypeSafe("open file error:%_ %_, path:%_", error.value(), error.message(), path));
}

// Sets the wall clock's advance since the last file against that of the ticks. After 60000 ms of
// ticks, 60 + 300 = 360 seconds are tolerated, and 361 put a note ahead of the block. Before the
// first file there is nothing to compare.
void DayFile::NoteClockJump(int64_t now, uint64_t tick) {
  const int64_t time_diff = now - last_file_.unix_seconds;
  const auto tick_diff = static_cast<int64_t>(TickSpanMs(last_file_.tick, tick));
  if (last_file_.unix_seconds == 0 || time_diff <= tick_diff / 1000 + kToleratedClockJumpSeconds) return;
  const std::string note =
      FormatTypeSafe("[F][ last log file:%_ from %_ to %_, time_diff:%_, tick_diff:%_\n", last_file_.path,
                     NoteTimeText(last_file_.unix_seconds), NoteTimeText(now), time_diff, tick_diff);
  log_file_write(Pack(note).View());
}

bool DayFile::log_file_write(std::string_view block) {
  // The end is sought anew each time, because a second process may append to the same file.
  if (!file_ || std::fseek(file_.get(), 0, SEEK_END) != 0) return false;
  const int64_t old_length = std::ftell(file_.get());
  if (old_length < 0) return false;

  const int error = AppendWhole(*file_, block, old_length);
  if (error == 0) return true;
  log_console_printf(FormatTypeSafe("write file error:%_", error));
  // The report goes where the failed block began; whether it gets written is not checked.
  AppendWhole(*file_, Pack(FormatTypeSafe("\nwrite file error:%_\n", error)).View(), old_length);
  return false;
}

AutoBuffer DayFile::Pack(std::string_view text) const {
  AutoBuffer block;
  packer_->WritePlain(text, block);
  return block;
}

}  // namespace norq
