#include "protocol/marshal.h"

#include <array>
#include <climits>
#include <limits>

namespace vantry::core {
namespace {

template <typename Integer>
Pack& pushInteger(Pack& pack, Integer value) {
  std::array<uint8_t, sizeof(Integer)> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value >> (i * CHAR_BIT));
  return pack.append(bytes.data(), bytes.size());
}

}  // namespace

Pack& Pack::push_uint8(uint8_t value) { return pushInteger(*this, value); }
Pack& Pack::push_uint16(uint16_t value) { return pushInteger(*this, value); }
Pack& Pack::push_uint32(uint32_t value) { return pushInteger(*this, value); }
Pack& Pack::push_uint64(uint64_t value) { return pushInteger(*this, value); }

Pack& Pack::push_varstr(std::string_view text) {
  if (text.size() > std::numeric_limits<uint16_t>::max()) throw PackError("push_varstr: varstr too big");
  return push_uint16(static_cast<uint16_t>(text.size())).append(text.data(), text.size());
}

Pack& Pack::push_blob(std::string_view bytes) {
  return push_uint32(static_cast<uint32_t>(bytes.size())).append(bytes.data(), bytes.size());
}

Pack& Pack::append(const void* data, size_t length) {
  if (!buffer_.append(data, length)) throw PackError("append buffer overflow");
  return *this;
}

const char* Unpack::take(size_t length, const char* error) {
  if (rest_.size() < length) throw UnpackError(error);
  const char* taken = rest_.data();
  rest_.remove_prefix(length);
  return taken;
}

template <typename Integer>
Integer Unpack::pop_integer(const char* error) {
  const char* bytes = take(sizeof(Integer), error);
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(Integer); ++i) value |= uint64_t{static_cast<uint8_t>(bytes[i])} << (i * CHAR_BIT);
  return static_cast<Integer>(value);
}

uint8_t Unpack::pop_uint8() { return pop_integer<uint8_t>("pop_uint8: not enough data"); }
uint16_t Unpack::pop_uint16() { return pop_integer<uint16_t>("pop_uint16: not enough data"); }
uint32_t Unpack::pop_uint32() { return pop_integer<uint32_t>("pop_uint32: not enough data"); }
uint64_t Unpack::pop_uint64() { return pop_integer<uint64_t>("pop_uint64: not enough data"); }

const char* Unpack::pop_fetch_ptr(size_t length) { return take(length, "pop_fetch_ptr: not enough data"); }

void Unpack::pop_varstr(std::string& text) {
  const size_t length = pop_uint16();
  text.assign(pop_fetch_ptr(length), length);
}

void Unpack::pop_blob(std::string& bytes) {
  const size_t length = pop_uint32();
  bytes.assign(pop_fetch_ptr(length), length);
}

}  // namespace vantry::core
