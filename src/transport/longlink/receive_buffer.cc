#include "transport/longlink/receive_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>

namespace norq::transport {
namespace {

// Fresh pages cost more than the bytes that fill them, so a run of long packets shares its storage. The next short one,
// at the latest a heartbeat's reply, gives a huge storage back.
constexpr size_t kLargestIdleCapacity = size_t{1} << 20;
constexpr size_t kLongestShortPacket = size_t{64} << 10;

}  // namespace

std::span<char> ReceiveBuffer::Reserve(size_t count) {
  if (capacity_ - end_ < count && begin_ != 0) {
    std::memmove(storage_.get(), storage_.get() + begin_, size());
    end_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < count) {
    const size_t capacity = std::max(2 * capacity_, end_ + count);
    auto* const grown = static_cast<char*>(std::realloc(storage_.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    std::ignore = storage_.release();
    storage_.reset(grown);
    capacity_ = capacity;
  }
  return {storage_.get() + end_, count};
}

void ReceiveBuffer::Consume(size_t count) {
  begin_ += std::min(count, size());
  if (begin_ != end_) return;
  begin_ = end_ = 0;
  if (capacity_ > kLargestIdleCapacity && count <= kLongestShortPacket) *this = {};
}

}  // namespace norq::transport
