#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/socket.h"
#include "runtime/auto_buffer.h"
#include "transport/link_packets.h"
#include "transport/longlink/link_heartbeat.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/receive_buffer.h"
#include "transport/longlink/send_queue.h"

namespace norq::transport {

/// Turns the bytes of one connection into packets, and hands each to the heartbeat or to the link's callbacks. Used on
/// the link's thread.
class PacketReader {
 public:
  PacketReader(platform::SocketHandle sock, const LongLink& link, LinkHeartbeat& heartbeat, SendQueue& send_queue,
               longlink_tracker* tracker);

  /// One receive, which does not block.
  platform::Transfer Receive();
  /// Delivers every whole packet received so far. False when the bytes cannot be a packet.
  bool DeliverPackets();
  /// The bytes that have not been delivered.
  std::string_view Pending() const { return buffer_.View(); }

 private:
  /// The pieces so far of a response that arrives in several.
  struct Stream {
    AutoBuffer body;
    AutoBuffer extension;
  };

  void KeepPiece(UnpackedPacket& piece);
  void Deliver(UnpackedPacket& packet);

  const platform::SocketHandle sock_;
  const LongLink& link_;
  LinkHeartbeat& heartbeat_;
  SendQueue& send_queue_;
  longlink_tracker* const tracker_;
  const LongLink::ProfilePtr profile_;
  ReceiveBuffer buffer_;
  std::map<uint32_t, Stream> streams_;  ///< By task id.
};

}  // namespace norq::transport
