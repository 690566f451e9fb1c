#include "protocol/block_buffer.h"

#include <algorithm>
#include <new>
#include <utility>

namespace vantry::core {

bool BlockBuffer::grow(size_t count) {
  if (count <= blocks_ * kBlockBytes - used_) return true;
  if (count > kMaxBytes - used_) return false;

  const size_t wanted = (used_ + count + kBlockBytes - 1) / kBlockBytes;
  std::unique_ptr<char[]> larger(new (std::nothrow) char[wanted * kBlockBytes]);
  if (!larger) return false;
  std::copy_n(storage_.get(), used_, larger.get());
  storage_ = std::move(larger);
  blocks_ = wanted;
  return true;
}

bool BlockBuffer::append(const void* data, size_t count) {
  if (!grow(count)) return false;
  std::copy_n(static_cast<const char*>(data), count, storage_.get() + used_);
  used_ += count;
  return true;
}

}  // namespace vantry::core
