#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/marshal.h"

/// Framing. A packet is a header, then one record. The header is little-endian: the total length (u32), the uri (u32),
/// and two bytes that are written as 0 and ignored when read.
namespace norq::base::ProtoUtils {

inline constexpr size_t kHeaderBytes = 10;
inline constexpr size_t kLengthFieldBytes = 4;

struct Header {
  uint32_t length = 0;  ///< Of the whole packet.
  uint32_t uri = 0;
};

/// Whether a packet can have this total length. After one that cannot, the stream is beyond repair.
constexpr bool isPacketLength(size_t length) {
  return length >= kHeaderBytes && length <= kHeaderBytes + vantry::core::BlockBuffer::kMaxBytes;
}

/// One complete packet. Throws `vantry::core::PackError`.
std::string serialize(const vantry::core::Marshallable& record, uint32_t uri);

/// The header at the front of `data`, unchecked. A field that is not all there yet reads as 0.
Header deserializeHeader(const char* data, size_t length);

/// Reads `record` from the packet at the front of `data`, and from no byte behind that packet. Bytes that the record
/// leaves over are ignored. False when the packet is incomplete or too short; `record` is then partly overwritten.
[[nodiscard]] bool deserialize(const char* data, size_t length, vantry::core::Marshallable& record,
                               Header* header = nullptr);

}  // namespace norq::base::ProtoUtils
