#pragma once

// The packet format of the transport's tests, and the hook table that speaks it. A packet is a header (its whole
// length, command id and task id as 32-bit numbers, then one byte of `PacketMark`) followed by the body.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "transport/link_packer_hooks.h"

namespace norq::test {

inline constexpr size_t kPacketHeaderSize = 13;

inline constexpr uint32_t kHeartbeatCmdId = 6;  ///< Of requests and replies alike.
inline constexpr uint32_t kIdentifyCmdId = 7;
inline constexpr uint32_t kRequestCmdId = 10;
inline constexpr uint32_t kPushCmdId = 100;  ///< The only command that counts as a push.
inline constexpr uint32_t kKeeperCmdId = 243;

/// What `longlink_unpack` answers for a whole packet.
enum class PacketMark : char {
  kLast,        ///< `LONGLINK_UNPACK_OK`.
  kPiece,       ///< `LONGLINK_UNPACK_STREAM_PACKAGE`.
  kZeroLength,  ///< `LONGLINK_UNPACK_OK` with the length 0, as a faulty hook would.
  kGarbage,     ///< `LONGLINK_UNPACK_ERROR`.
};

struct Packet {
  uint32_t cmdid = 0;
  uint32_t taskid = 0;
  std::string body;
  PacketMark mark = PacketMark::kLast;

  bool operator==(const Packet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Packet& packet);

std::string Encode(const Packet& packet);
/// The whole length that a header announces.
size_t AnnouncedLength(std::string_view header);
/// Of a packet that is cut short after its header, gives the body so far.
Packet Decode(std::string_view bytes);

// What the hooks answer. Every test starts with these values, and with the initial
// `transport::longlink_heartbeat_interval_ms`, which it may set as well.
inline std::atomic<bool> verify_on_connect{false};
inline std::atomic<int> heartbeat_replies_taken{0};

}  // namespace norq::test
