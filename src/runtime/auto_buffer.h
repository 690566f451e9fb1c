#pragma once

#include <cstddef>
#include <string_view>

namespace norq {

/// A growable byte buffer with a length and a position in [0, length]. It grows in whole allocation units, zeroes what
/// it adds, and is moved, never copied. Misuse logs an assertion and never touches memory outside the buffer.
class AutoBuffer {
 public:
  enum PositionOrigin { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

  static constexpr size_t kDefaultUnit = 128;

  constexpr AutoBuffer() = default;
  explicit AutoBuffer(size_t allocation_unit);
  /// A copy of `bytes`, with the position at the start.
  static AutoBuffer CopyOf(std::string_view bytes);
  /// The process-wide empty buffer, for a body or extension that has nothing in it.
  static const AutoBuffer& Empty();

  AutoBuffer(AutoBuffer&& other) noexcept;
  AutoBuffer& operator=(AutoBuffer&& other) noexcept;
  ~AutoBuffer();

  /// Frees the storage and empties the buffer.
  void Reset();
  /// Takes the storage, position and length of `other`, which is left empty.
  void TakeOver(AutoBuffer& other) noexcept;

  /// Makes the capacity at least `capacity`. When memory runs out the buffer is emptied and the answer is false.
  bool Grow(size_t capacity);
  bool ExtendCapacity(size_t count) { return Grow(m_nCapacity + count); }
  /// Makes room for `count` bytes at the position.
  bool ReserveAtPos(size_t count, bool raise_length);

  size_t Capacity() const { return m_nCapacity; }
  size_t Length() const { return length_; }
  size_t Position() const { return position_; }
  size_t RemainingLength() const { return length_ - position_; }

  char* DataAt(size_t offset = 0) { return parray_ + offset; }
  const char* DataAt(size_t offset = 0) const { return parray_ + offset; }
  char* CurrentPtr() { return DataAt(position_); }
  const char* CurrentPtr() const { return DataAt(position_); }
  /// All the bytes, whatever the position.
  std::string_view View() const { return {parray_, length_}; }

  void SetRange(size_t position, size_t length);
  /// The result is clamped to [0, length]. An unknown origin logs an assertion and leaves the position alone.
  void MovePosition(ptrdiff_t offset, PositionOrigin origin);

  /// Leaves the position where it is.
  void WriteAt(size_t position, const void* bytes, size_t count);
  void WriteAndAdvance(const void* bytes, size_t count);
  void WriteAndAdvance(std::string_view bytes) { WriteAndAdvance(bytes.data(), bytes.size()); }
  void WriteAndAdvance(const AutoBuffer& other) { WriteAndAdvance(other.View()); }

  /// Inserts `count` zero bytes at the front, or drops `-count` bytes from it. Returns the new length.
  size_t Shift(ptrdiff_t count);

 private:
  char* parray_ = nullptr;
  size_t position_ = 0;
  size_t length_ = 0;
  size_t m_nCapacity = 0;
  size_t m_nMallocUnitSize = kDefaultUnit;
};

}  // namespace norq
