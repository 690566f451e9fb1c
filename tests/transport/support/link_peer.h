#pragma once

#include <optional>
#include <string>
#include <utility>

#include "support/tcp_peer.h"
#include "transport/support/test_packets.h"

namespace norq::test {

/// The server's end of a long link, which reads and writes test packets.
///
///   LinkPeer peer(listener.Accept());
///   ASSERT_TRUE(peer.AnswerHeartbeat());
///   peer.Answer(peer.ReadRequest(), "done");
class LinkPeer : public TcpPeer {
 public:
  LinkPeer() = default;
  explicit LinkPeer(TcpPeer connection) : TcpPeer(std::move(connection)) {}

  /// Nothing when the connection or the patience ends first.
  std::optional<Packet> ReadPacket();
  /// The next packet that is no heartbeat; those before it are answered. An empty packet when none comes.
  Packet ReadRequest();
  /// False when the next packet is no heartbeat.
  [[nodiscard]] bool AnswerHeartbeat();

  bool Send(const Packet& packet) { return Write(Encode(packet)); }
  bool Answer(const Packet& request, std::string body = "") {
    return Send({request.cmdid, request.taskid, std::move(body)});
  }
  bool Push(std::string body) { return Send({kPushCmdId, 0, std::move(body)}); }
};

}  // namespace norq::test
