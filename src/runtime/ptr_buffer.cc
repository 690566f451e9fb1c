/*
 * Writes into a fixed block that it is given and does not enlarge, cutting off what does not fit.
 */
#include "runtime/ptr_buffer.h"

#include <algorithm>

#include "log/log.h"

namespace norq {

PtrBuffer::PtrBuffer(void* data, size_t length, size_t max_length)
    : data_(static_cast<char*>(data)), length_(length), max_length_(max_length) {
  NORQ_ASSERT(length_ <= max_length_);
  // The assertion does not correct the length, so it is clamped as well.
  length_ = std::min(length_, max_length_);
}

void PtrBuffer::SetRange(size_t position, size_t length) {
  if (position > length) NORQ_ASSERT_FAILED("(size_t)_nPos <= _nLenght");
  if (length > max_length_) NORQ_ASSERT_FAILED("_nLenght <= MaxLength()");
  length_ = std::min(length, max_length_);
  position_ = std::min(position, length_);
}

void PtrBuffer::WriteAt(const void* bytes, size_t count, size_t position) {
  if (bytes == nullptr) {
    NORQ_ASSERT_FAILED("NULL != _pBuffer");
  } else if (position > length_) {
    NORQ_ASSERT_FAILED("(unsigned int)_nPos <= Length()");
  } else {
    // Cannot underflow, as position <= length <= maximum here. With a maximum of 10, writing 5
    // bytes at 8 stores 2.
    const size_t fitting = std::min(count, max_length_ - position);
    std::copy_n(static_cast<const char*>(bytes), fitting, data_ + position);
    length_ = std::max(length_, position + fitting);
  }
}

void PtrBuffer::Write(const void* bytes, size_t count) {
  WriteAt(bytes, count, position_);
  // Advances only over stored bytes, so in that example the position stops at 10.
  position_ += std::min(count, length_ - position_);
}

}  // namespace norq
