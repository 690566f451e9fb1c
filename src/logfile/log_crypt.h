#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "logfile/ecc.h"
#include "logfile/log_block.h"
#include "runtime/auto_buffer.h"

namespace norq {

/// The optional encryption of cache blocks, and the block headers that carry its public key. It never changes after
/// construction, so any thread may use it.
class LogCrypt {
 public:
  enum class BlockKind { kPlain, kCache };

  /// Agrees on a fresh key with the server whose public key `key_text` gives, as 128 hexadecimal digits. With any other
  /// text, or on any failure, no key is in use.
  explicit LogCrypt(std::string_view key_text);

  bool key_in_use() const { return tea_key_.has_value(); }

  /// Makes `out` a copy of `data` in which the whole 8-byte pieces are encrypted; `tail` bytes at the end stay plain.
  void EncryptCacheBytes(std::string_view data, AutoBuffer& out, size_t& tail) const;

  /// Appends a complete plain block to `out`.
  void PackPlain(std::string_view text, AutoBuffer& out) const;

  /// Starts an empty block. A cache block takes the process's next sequence number.
  void WriteHeader(char* block, BlockKind kind) const;
  /// Nothing unless `area` starts with a header and has room for that block's body and tailer.
  static std::optional<LogBlockHeader> ReadHeader(std::string_view area);
  static void AddBodyLength(char* block, size_t count);
  static void SetEndHour(char* block);
  static void WriteTailer(char* behind_body) { *behind_body = 0; }

  /// False unless `text` is exactly two hexadecimal digits for each byte of `out`.
  static bool HexToBytes(std::string_view text, std::span<uint8_t> out);

 private:
  using TeaKey = std::array<uint32_t, 4>;

  std::optional<TeaKey> tea_key_;
  EccPublicKey client_public_key_{};
};

}  // namespace norq
