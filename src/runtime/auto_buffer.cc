/*
 * Manages one heap block that holds the bytes, with a length and a position inside it. Writes,
 * reservations and front insertions go through `Grow` before they touch memory, and `SetRange`
 * restores position <= length <= capacity after a shift. When `Grow` fails it has already emptied
 * the buffer, so callers just return, and pointers taken earlier are no longer valid after either
 * outcome that changes the block.
 */
#include "runtime/auto_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "log/log.h"
#include "runtime/no_destructor.h"

namespace norq {
namespace {

// Larger requests are logged but still granted.
constexpr size_t kSuspiciousSize = 20 * 1024 * 1024;

}  // namespace

// At least 1, because `Grow` divides by the unit.
AutoBuffer::AutoBuffer(size_t allocation_unit) : m_nMallocUnitSize(std::max<size_t>(allocation_unit, 1)) {}

AutoBuffer AutoBuffer::CopyOf(std::string_view bytes) {
  AutoBuffer buffer;
  buffer.WriteAt(0, bytes.data(), bytes.size());
  return buffer;
}

const AutoBuffer& AutoBuffer::Empty() {
  static const NoDestructor<AutoBuffer> empty;
  return *empty;
}

AutoBuffer::AutoBuffer(AutoBuffer&& other) noexcept : m_nMallocUnitSize(other.m_nMallocUnitSize) { TakeOver(other); }

AutoBuffer& AutoBuffer::operator=(AutoBuffer&& other) noexcept {
  TakeOver(other);
  return *this;
}

AutoBuffer::~AutoBuffer() { std::free(parray_); }

// The unit size survives, since `TakeOver` does not transfer it.
void AutoBuffer::Reset() { *this = AutoBuffer(); }

void AutoBuffer::TakeOver(AutoBuffer& other) noexcept {
  // Without this check a self-move would free the storage it is about to keep.
  if (this == &other) return;
  std::free(parray_);
  parray_ = std::exchange(other.parray_, nullptr);
  position_ = std::exchange(other.position_, 0);
  length_ = std::exchange(other.length_, 0);
  m_nCapacity = std::exchange(other.m_nCapacity, 0);
}

bool AutoBuffer::Grow(size_t capacity) {
  if (capacity <= m_nCapacity) return true;
  // Rounds up to whole units: with a unit of 128, a request for 130 gives 257 / 128 = 2 units, or
  // 256 bytes, and one for 128 stays at 128.
  const size_t size = (capacity - 1 + m_nMallocUnitSize) / m_nMallocUnitSize * m_nMallocUnitSize;
  void* const grown = capacity <= PTRDIFF_MAX ? std::realloc(parray_, size) : nullptr;
  if (grown == nullptr) {
    NORQ_ASSERT_FAILED("p", "_len=%_, m_nMallocUnitSize=%_, nMallocSize=%_, m_nCapacity=%_", capacity,
                       m_nMallocUnitSize, size, m_nCapacity);
    // A failed `realloc` leaves the old block allocated, so it is freed here.
    Reset();
    return false;
  }
  if (capacity > kSuspiciousSize) NORQ_ASSERT_FAILED("_len <= 20 * 1024 * 1024", "%_", capacity);
  parray_ = static_cast<char*>(grown);
  std::memset(parray_ + m_nCapacity, 0, size - m_nCapacity);
  m_nCapacity = size;
  return true;
}

bool AutoBuffer::ReserveAtPos(size_t count, bool raise_length) {
  if (!Grow(position_ + count)) return false;
  if (raise_length) length_ = std::max(length_, position_ + count);
  return true;
}

void AutoBuffer::SetRange(size_t position, size_t length) {
  if (position > length) NORQ_ASSERT_FAILED("(size_t)_pos <= _lenght");
  if (length > m_nCapacity) NORQ_ASSERT_FAILED("_lenght <= Capacity()");
  // The length is clamped first, because the position is then clamped to the result.
  length_ = std::min(length, m_nCapacity);
  position_ = std::min(position, length_);
}

void AutoBuffer::MovePosition(ptrdiff_t offset, PositionOrigin origin) {
  if (origin != kFromStart && origin != kFromCurrent && origin != kFromEnd) {
    NORQ_ASSERT_FAILED("false");
    return;
  }
  const auto length = static_cast<ptrdiff_t>(length_);
  const auto base = static_cast<ptrdiff_t>(origin == kFromStart ? 0 : origin == kFromCurrent ? position_ : length_);
  // Clamping the offset before adding it avoids overflow. With length 10 and position 4, an offset
  // of -6 from the current position becomes -4 and ends at 0.
  position_ = static_cast<size_t>(base + std::clamp(offset, -base, length - base));
}

void AutoBuffer::WriteAt(size_t position, const void* bytes, size_t count) {
  if (bytes == nullptr && count != 0) {
    NORQ_ASSERT_FAILED("NULL != _pbuffer || 0 == _len");
    return;
  }
  if (position > length_) NORQ_ASSERT_FAILED("(size_t)_pos <= Length()");
  // The first test catches a sum that wraps around, which `Grow` would take for a small request.
  if (position + count < position || !Grow(position + count)) return;
  length_ = std::max(length_, position + count);
  if (count != 0) std::memcpy(parray_ + position, bytes, count);
}

void AutoBuffer::WriteAndAdvance(const void* bytes, size_t count) {
  WriteAt(position_, bytes, count);
  // After a failed `Grow` the length is 0, and this keeps the position at 0 too.
  position_ = std::min(position_ + count, length_);
}

size_t AutoBuffer::Shift(ptrdiff_t count) {
  if (count > 0) {
    const auto inserted = static_cast<size_t>(count);
    if (!Grow(length_ + inserted)) return length_;
    std::memmove(parray_ + inserted, parray_, length_);
    std::memset(parray_, 0, inserted);
    // With position 2 and length 5, inserting 3 gives 5 and 8, so the position stays on the same
    // byte.
    SetRange(position_ + inserted, length_ + inserted);
  } else if (const size_t dropped = std::min(-static_cast<size_t>(count), length_); dropped != 0) {
    std::memmove(parray_, parray_ + dropped, length_ - dropped);
    // A position inside the dropped bytes moves to the new front: position 2 with 3 dropped
    // becomes 0.
    SetRange(position_ - std::min(position_, dropped), length_ - dropped);
  }
  return length_;
}

}  // namespace norq
