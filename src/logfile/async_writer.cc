#include "logfile/async_writer.h"

#include <utility>

#include "logfile/cache_area.h"
#include "logfile/inside_appender.h"
#include "runtime/tick.h"

namespace norq {
namespace {

constexpr uint64_t kStoreIntervalMs = 15 * 60 * 1000;
constexpr size_t kWakeUpLength = BUFFER_BLOCK_LENTH / 3;
constexpr size_t kOverflowLength = BUFFER_BLOCK_LENTH * 4 / 5;

// A flood fills the cache in a few milliseconds, sooner than a busy machine lets the writer run. So this many full
// blocks, about a megabyte, may wait for it before lines are given up.
constexpr size_t kMaxSealedBlocks = 8;

}  // namespace

AsyncWriter::AsyncWriter(DayFile& file) : file_(file), thread_([this] { log_writer_thread(); }, "log writer") {}

void AsyncWriter::Start(LogCacheBuffer& cache) {
  LockGuard lock(mutex_);
  sg_buffer_async = &cache;
  store_wanted_ = false;
  stopping_ = false;
  lock.unlock();
  thread_.start();
}

void AsyncWriter::Stop() {
  LockGuard lock(mutex_);
  if (sg_buffer_async == nullptr) return;
  stopping_ = true;
  wake_up_.wake_all(lock);
  lock.unlock();
  thread_.join();

  // Lines were accepted until now, and a writer whose thread could not be started has stored none.
  lock.lock();
  SealBlock();
  sg_buffer_async = nullptr;
  StoreSealedBlocks(lock);
}

void AsyncWriter::log_write_async(std::string_view line, bool urgent) {
  LockGuard lock(mutex_);
  if (sg_buffer_async == nullptr) return;

  const PtrBuffer& held = sg_buffer_async->View();
  if (held.Length() >= kOverflowLength && sealed_blocks_.size() < kMaxSealedBlocks) SealBlock();
  if (held.Length() < kOverflowLength) {
    sg_buffer_async->Write(line);
  } else {
    sg_buffer_async->Write(
        FormatTypeSafe("[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: %_\n", held.Length()));
  }
  if ((urgent || held.Length() >= kWakeUpLength) && !std::exchange(store_wanted_, true)) wake_up_.wake_all(lock);
}

void AsyncWriter::log_writer_thread() {
  const InsideAppender inside;
  LockGuard lock(mutex_);
  while (!stopping_) {
    wake_up_.wait_until(lock, DeadlineAfterMs(kStoreIntervalMs), [this] { return store_wanted_ || stopping_; });
    store_wanted_ = false;
    SealBlock();
    StoreSealedBlocks(lock);
  }
}

void AsyncWriter::SealBlock() { sg_buffer_async->Flush(sealed_blocks_.emplace_back()); }

void AsyncWriter::StoreSealedBlocks(LockGuard<SysMutex>& lock) {
  const std::vector<AutoBuffer> blocks = std::exchange(sealed_blocks_, {});
  lock.unlock();
  for (const AutoBuffer& block : blocks) file_.log_store_block(block.View());
  lock.lock();
}

}  // namespace norq
