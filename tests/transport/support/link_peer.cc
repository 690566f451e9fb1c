#include "transport/support/link_peer.h"

namespace norq::test {

std::optional<Packet> LinkPeer::ReadPacket() {
  std::string bytes = Read(kPacketHeaderSize);
  if (bytes.size() < kPacketHeaderSize) return std::nullopt;
  const size_t length = AnnouncedLength(bytes);
  if (length > kPacketHeaderSize) bytes += Read(length - kPacketHeaderSize);
  return bytes.size() == length ? std::optional(Decode(bytes)) : std::nullopt;
}

Packet LinkPeer::ReadRequest() {
  while (const std::optional<Packet> packet = ReadPacket()) {
    if (packet->cmdid != kHeartbeatCmdId) return *packet;
    Answer(*packet);
  }
  return {};
}

bool LinkPeer::AnswerHeartbeat() {
  const std::optional<Packet> packet = ReadPacket();
  return packet && packet->cmdid == kHeartbeatCmdId && Answer(*packet);
}

}  // namespace norq::test
