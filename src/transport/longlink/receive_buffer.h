#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace norq::transport {

/// The bytes that have been read and not yet unpacked. Dropping a packet from the front moves nothing, and the storage
/// doubles as it grows, so the cost per byte is the same for small and for huge packets.
class ReceiveBuffer {
 public:
  /// Valid until the next `Reserve` or `Consume`.
  std::string_view View() const { return {storage_.get() + begin_, end_ - begin_}; }
  size_t size() const { return end_ - begin_; }

  /// Uninitialised room for `count` bytes behind the present ones.
  std::span<char> Reserve(size_t count);
  /// Appends the first `count` bytes of that room.
  void Commit(size_t count) { end_ += count; }
  /// Drops `count` bytes, at most all, from the front.
  void Consume(size_t count);

 private:
  struct Free {
    void operator()(char* storage) const { std::free(storage); }
  };

  /// From `realloc`, which grows a large block without copying it.
  std::unique_ptr<char, Free> storage_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace norq::transport
