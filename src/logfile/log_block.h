#pragma once

// A log file is a sequence of blocks: header, body, tailer. See docs/log-format.md.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "logfile/ecc.h"

namespace norq {

static_assert(std::endian::native == std::endian::little, "headers and cipher words are stored as they lie in memory");

enum class LogBlockMagic : uint8_t {
  kPlainWithKey = 6,  ///< The text as it is, although the appender has a key.
  kCacheWithKey = 7,  ///< Raw deflate data, encrypted.
  kPlain = 8,         ///< The text as it is.
  kCache = 9,         ///< Raw deflate data.
};

struct [[gnu::packed]] LogBlockHeader {
  LogBlockMagic magic;
  uint16_t sequence;  ///< 0 in a plain block.
  uint8_t begin_hour;
  uint8_t end_hour;
  uint32_t body_length;
  EccPublicKey client_public_key;
};

inline constexpr size_t kLogHeaderLength = 73;
inline constexpr size_t kLogTailerLength = 1;
static_assert(sizeof(LogBlockHeader) == kLogHeaderLength);

}  // namespace norq
