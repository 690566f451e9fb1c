#include "logfile/log_cache_buffer.h"

#include <algorithm>
#include <atomic>

namespace norq {
namespace {

/// The process may be killed between any two stores; this keeps the compiler from moving them past each other.
void KeepStoreOrder() { std::atomic_signal_fence(std::memory_order_seq_cst); }

}  // namespace

LogCacheBuffer::LogCacheBuffer(std::span<char> area, bool compress, std::string_view public_key)
    : view_(area.data(), 0, area.size()), compress_(compress), crypt_(public_key) {
  if (const auto header = LogCrypt::ReadHeader({area.data(), area.size()})) {
    const size_t held = kLogHeaderLength + header->body_length;
    view_.SetRange(held, held);
  }
}

bool LogCacheBuffer::Write(std::string_view line) {
  if (line.empty() || (view_.Length() == 0 && !StartBlock())) return false;

  const size_t held = view_.Length();
  const std::span room(view_.Data() + held, view_.MaxLength() - held);
  const std::optional<size_t> count = Encode(line, room);
  if (!count) {
    std::fill(room.begin(), room.end(), '\0');
    return false;
  }
  if (compress_ && crypt_.key_in_use()) EncryptUpTo(held + *count);
  KeepStoreOrder();
  LogCrypt::AddBodyLength(view_.Data(), *count);
  view_.SetRange(held + *count, held + *count);
  return true;
}

bool LogCacheBuffer::WritePlain(std::string_view text, AutoBuffer& out) const {
  if (text.empty()) return false;
  crypt_.PackPlain(text, out);
  return true;
}

void LogCacheBuffer::Flush(AutoBuffer& out) {
  block_started_ = false;
  if (view_.Length() > kLogHeaderLength) {
    LogCrypt::SetEndHour(view_.Data());
    LogCrypt::WriteTailer(view_.Data() + view_.Length());
    out.WriteAndAdvance(view_.Data(), view_.Length() + kLogTailerLength);
  }
  Clear();
}

bool LogCacheBuffer::StartBlock() {
  if (view_.MaxLength() < kLogHeaderLength + kLogTailerLength) return false;
  compressor_.Restart();
  block_started_ = true;
  crypt_.WriteHeader(view_.Data(), compress_ ? LogCrypt::BlockKind::kCache : LogCrypt::BlockKind::kPlain);
  view_.SetRange(kLogHeaderLength, kLogHeaderLength);
  return true;
}

std::optional<size_t> LogCacheBuffer::Encode(std::string_view line, std::span<char> room) {
  // A block from an earlier run has no stream to continue.
  if (compress_) return block_started_ ? compressor_.Compress(line, room) : std::nullopt;
  if (line.size() + kLogTailerLength > room.size()) return std::nullopt;
  return line.copy(room.data(), line.size());
}

void LogCacheBuffer::EncryptUpTo(size_t end) {
  const size_t held = view_.Length();
  const size_t old_tail = unencrypted_tail_;
  crypt_.EncryptCacheBytes({view_.Data() + held - old_tail, view_.Data() + end}, encrypted_, unencrypted_tail_);
  // The old tail goes last: from then until the header's length grows, the block's last bytes cannot be read.
  const std::string_view encrypted = encrypted_.View();
  if (encrypted.empty()) return;
  encrypted.substr(old_tail).copy(view_.Data() + held, end - held);
  KeepStoreOrder();
  encrypted.copy(view_.Data() + held - old_tail, old_tail);
}

void LogCacheBuffer::Clear() {
  if (view_.Length() == 0) return;
  // The magic goes first, so that half a block is never taken for a whole one.
  view_.Data()[0] = 0;
  KeepStoreOrder();
  std::fill_n(view_.Data(), view_.Length(), '\0');
  view_.SetRange(0, 0);
  unencrypted_tail_ = 0;
}

}  // namespace norq
