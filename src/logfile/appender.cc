#include "logfile/appender.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "log/log.h"
#include "logfile/async_writer.h"
#include "logfile/banner.h"
#include "logfile/cache_area.h"
#include "logfile/clean_up.h"
#include "logfile/day_file.h"
#include "logfile/dump_file.h"
#include "logfile/inside_appender.h"
#include "logfile/log_cache_buffer.h"
#include "logfile/log_line.h"
#include "logfile/thread_text.h"
#include "platform/process.h"
#include "runtime/lock.h"
#include "runtime/tick.h"

namespace norq {
namespace {

constexpr int kMaxReportedDepth = 10;

constinit std::atomic<bool> console_enabled{false};

/// Logging comes between a failed call and the look at its error, so it leaves errno as it was.
class ErrnoGuard {
 public:
  ~ErrnoGuard() { errno = saved_; }

 private:
  const int saved_ = errno;
};

/// One formatted line, on the stack.
class Line {
 public:
  Line(const LogRecordInfo* info, std::string_view body) { log_format_line(info, body, view_); }
  Line(const Line&) = delete;

  std::string_view text() const { return view_.View(); }

 private:
  std::array<char, kLogLineCapacity> storage_;
  PtrBuffer view_{&storage_, 0, kLogLineCapacity};
};

class Appender {
 public:
  void Open(LogMode mode, const std::string& dir, const std::string& name_prefix, std::string_view public_key);
  void Close();
  void Append(const LogRecordInfo* info, std::string_view text);
  std::string directory() const { return file_.directory(); }

 private:
  void StoreLeftOverBlock(LogCacheBuffer& cache, const std::string& stamp);
  void KeepNestedCall(const LogRecordInfo* info, std::string_view text);
  void log_write_direct(std::string_view text) { file_.StoreText(text.substr(0, detail::kLongestPrintfText)); }
  void log_write_sync(std::string_view line) { file_.StoreText(line); }

  std::atomic<bool> closed_{true};
  std::atomic<LogMode> mode_{LogMode::kAsync};
  DayFile file_;
  AsyncWriter writer_{file_};
  ThreadText recursion_text_;

  SysMutex open_close_mutex_;
  std::optional<CacheArea> area_;
  std::optional<LogCacheBuffer> cache_;
};

/// Made by the first open and never destroyed, because any thread may log while the process exits.
constinit std::atomic<Appender*> process_appender{nullptr};

/// A forked child has no writer thread, may find locks taken for good, and shares the mapped cache with its parent. So
/// it never touches the appender that it inherited.
void AbandonAppenderAfterFork() {
  static constinit std::atomic<Appender*> kept_reachable_for_leak_checkers{nullptr};
  kept_reachable_for_leak_checkers = process_appender.exchange(nullptr);
}

Appender& TheAppender() {
  static constinit std::once_flag hooks_installed;
  std::call_once(hooks_installed, [] {
    platform::CallInForkedChild(AbandonAppenderAfterFork);
    std::atexit(log_close);
  });
  Appender* existing = process_appender;
  if (existing != nullptr) return *existing;
  auto fresh = std::make_unique<Appender>();
  return process_appender.compare_exchange_strong(existing, fresh.get()) ? *fresh.release() : *existing;
}

void log_appender(const LogRecordInfo* info, std::string_view text) {
  if (Appender* const appender = process_appender) appender->Append(info, text);
}

void Appender::Open(LogMode mode, const std::string& dir, const std::string& name_prefix, std::string_view public_key) {
  const LockGuard lock(open_close_mutex_);
  if (!closed_) {
    log_write_direct(FormatTypeSafe("appender has already been opened. _dir:%_ _nameprefix:%_", dir, name_prefix));
    return;
  }
  log_install_sink(log_appender);
  std::error_code dir_error;
  std::filesystem::create_directories(dir, dir_error);
  const TickCount64 start(/*now=*/true);
  ScheduleLogCleanUp(dir);

  CacheArea& area = area_.emplace(dir.empty() ? "" : FormatTypeSafe("%_/%_.mmap3", dir, name_prefix));
  LogCacheBuffer& cache = cache_.emplace(area.bytes(), /*compress=*/true, public_key);
  file_.Open({dir, name_prefix, /*keep_open=*/mode == LogMode::kSync}, cache);
  const std::string stamp = log_stamp_text();
  StoreLeftOverBlock(cache, stamp);

  if (mode != LogMode::kSync) writer_.Start(cache);
  mode_ = mode;
  closed_ = false;

  const int64_t open_time_ms = TickCount64(/*now=*/true) - start;
  for (const std::string& line : OpeningBanner({stamp, open_time_ms, mode, area.is_mapped(), dir})) {
    Append(nullptr, line);
  }
  if (dir_error) NORQ_LOG_ERROR("log dir error:%_ %_, path:%_", dir_error.value(), dir_error.message(), dir);
  area.LogFailure();
}

void Appender::StoreLeftOverBlock(LogCacheBuffer& cache, const std::string& stamp) {
  if (cache.View().Length() > kLogHeaderLength) log_write_direct("~~~~~ begin of mmap ~~~~~\n");
  // Between the flush and the store the block is in memory only, so nothing comes between them.
  AutoBuffer block;
  cache.Flush(block);
  if (block.Length() == 0) return;
  file_.log_store_block(block.View());
  log_write_direct(FormatTypeSafe("~~~~~ end of mmap ~~~~~%_\n", stamp));
}

void Appender::Close() {
  // A host's signal handler may call `exit` on a thread that is inside the appender, which would then wait for itself.
  // The lines stay in the cache for the next run.
  if (InsideAppender::depth() > 0) return;

  const LockGuard lock(open_close_mutex_);
  if (closed_) return;
  Append(nullptr, ClosingBanner());
  closed_ = true;
  const InsideAppender inside;
  writer_.Stop();
  file_.Close();
  cache_.reset();
  area_.reset();
}

void Appender::Append(const LogRecordInfo* info, std::string_view text) {
  if (closed_) return;
  const ErrnoGuard errno_guard;
  const InsideAppender inside;
  if (console_enabled) log_console_line(info, text);
  if (InsideAppender::depth() > 1) {
    KeepNestedCall(info, text);
    return;
  }

  if (const char* const pending = recursion_text_.Get()) {
    log_write_direct(pending);
    recursion_text_.Clear();
  }
  const Line line(info, text);
  if (mode_ == LogMode::kSync) {
    log_write_sync(line.text());
  } else {
    writer_.log_write_async(line.text(), /*urgent=*/info != nullptr && info->level == LogLevel::kFatal);
  }
}

/// The outer call may hold a lock, so the record waits for this thread's next line.
void Appender::KeepNestedCall(const LogRecordInfo* info, std::string_view text) {
  if (InsideAppender::depth() > kMaxReportedDepth || recursion_text_.Get() != nullptr) return;
  LogRecordInfo head = info != nullptr ? *info : LogRecordInfo();
  head.level = LogLevel::kFatal;
  const Line line(&head, FormatTypeSafe("ERROR!!! log_appender Recursive calls!!!, count:%_", InsideAppender::depth()));
  platform::WriteDebugOutput(recursion_text_.Set(std::string(line.text()).append(text)));
}

}  // namespace

void log_open(LogMode mode, const std::string& dir, const std::string& name_prefix, std::string_view public_key) {
  TheAppender().Open(mode, dir, name_prefix, public_key);
}

void log_close() {
  if (Appender* const appender = process_appender) appender->Close();
}

void log_enable_console_log(bool enabled) { console_enabled = enabled; }

const char* log_dump_memory(const void* data, size_t length) {
  const Appender* const appender = process_appender;
  if (data == nullptr || length == 0 || appender == nullptr) return "";
  const ErrnoGuard errno_guard;
  const std::string directory = appender->directory();
  return directory.empty() ? "" : WriteDumpFile(directory, {static_cast<const char*>(data), length});
}

}  // namespace norq
