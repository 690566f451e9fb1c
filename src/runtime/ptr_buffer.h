#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace norq {

/// A position and a length within somebody else's bytes. What does not fit is dropped; misuse logs an assertion.
class PtrBuffer {
 public:
  PtrBuffer() = default;
  PtrBuffer(void* data, size_t length, size_t max_length);

  /// Views `length` bytes, all of them meaningful, from the start.
  void Attach(void* data, size_t length) { *this = PtrBuffer(data, length, length); }

  char* Data() const { return data_; }
  size_t Position() const { return position_; }
  size_t Length() const { return length_; }
  size_t MaxLength() const { return max_length_; }
  std::string_view View() const { return {data_, length_}; }

  void SetRange(size_t position, size_t length);
  /// Leaves the position where it is.
  void WriteAt(const void* bytes, size_t count, size_t position);
  void Write(const void* bytes, size_t count);
  void Write(std::string_view bytes) {
    position_ += bytes.copy(data_ + position_, max_length_ - position_);
    length_ = std::max(length_, position_);
  }

 private:
  char* data_ = nullptr;
  size_t position_ = 0;
  size_t length_ = 0;
  size_t max_length_ = 0;
};

}  // namespace norq
