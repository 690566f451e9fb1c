#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/block_buffer.h"

/// \file
/// The wire encoding: a record is its fields one after another, without tags. Integers are little-endian; a varstr has
/// a 16-bit length, a blob a 32-bit one.

namespace vantry::core {

class PacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PackError : public PacketError {
 public:
  using PacketError::PacketError;
};

class UnpackError : public PacketError {
 public:
  using PacketError::PacketError;
};

/// Appends to a buffer that it does not own. Every operation throws `PackError` when the buffer cannot grow.
class Pack {
 public:
  explicit Pack(BlockBuffer& buffer) : buffer_(buffer) {}

  Pack& push_uint8(uint8_t value);
  Pack& push_uint16(uint16_t value);
  Pack& push_uint32(uint32_t value);
  Pack& push_uint64(uint64_t value);
  /// Also throws, having appended nothing, above 65535 bytes.
  Pack& push_varstr(std::string_view text);
  Pack& push_blob(std::string_view bytes);
  Pack& append(const void* data, size_t length);

 private:
  BlockBuffer& buffer_;
};

/// Reads bytes that it does not own. A read that finds too few of them throws `UnpackError` and leaves them unread.
class Unpack {
 public:
  Unpack(const char* data, size_t length) : rest_(data, length) {}

  uint8_t pop_uint8();
  uint16_t pop_uint16();
  uint32_t pop_uint32();
  uint64_t pop_uint64();
  /// Points into the input.
  const char* pop_fetch_ptr(size_t length);
  void pop_varstr(std::string& text);
  void pop_blob(std::string& bytes);

  /// The number of bytes left.
  [[nodiscard]] size_t size() const { return rest_.size(); }

 private:
  const char* take(size_t length, const char* error);

  template <typename Integer>
  Integer pop_integer(const char* error);

  std::string_view rest_;
};

/// The base of every protocol record.
struct Marshallable {
  /// Throws `PackError`.
  virtual void marshal(Pack& pack) const = 0;
  /// Throws `UnpackError`, leaving the fields read so far overwritten. Lists are appended to.
  virtual void unmarshal(Unpack& unpack) = 0;
  virtual ~Marshallable() = default;
  [[nodiscard]] virtual std::string trace() const { return "trace Marshallable [ not immplement ]"; }

 protected:
  Marshallable() = default;
  Marshallable(const Marshallable&) = default;
  Marshallable& operator=(const Marshallable&) = default;
};

}  // namespace vantry::core
