#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantry::core {

/// The bytes that a `Pack` writes: one allocation that grows in whole blocks, up to 1 GiB.
class BlockBuffer {
 public:
  static constexpr size_t kBlockBytes = 16384;
  static constexpr size_t kMaxBlocks = 65536;
  static constexpr size_t kMaxBytes = kBlockBytes * kMaxBlocks;

  /// Makes room for `count` more bytes. False, with nothing changed, beyond the limit or without memory.
  [[nodiscard]] bool grow(size_t count);

  /// Fails as `grow` does.
  [[nodiscard]] bool append(const void* data, size_t count);

  [[nodiscard]] std::string_view bytes() const { return {storage_.get(), used_}; }
  [[nodiscard]] size_t blocks() const { return blocks_; }

 private:
  std::unique_ptr<char[]> storage_;
  size_t used_ = 0;
  size_t blocks_ = 0;
};

}  // namespace vantry::core
