/*
 * Receives and sends single datagrams; each receipt stores its origin in sender_, where Reply
 * sends.
 */
#include "support/udp_peer.h"

#include <gtest/gtest.h>

namespace norq::test {

std::optional<std::string> UdpPeer::Receive(std::chrono::milliseconds patience) {
  if (!AwaitReadable(socket_.handle(), patience)) return std::nullopt;
  // Larger than a UDP payload over IPv4 can be, so none is cut short.
  std::string datagram(65536, '\0');
  datagram.resize(platform::ReceiveFrom(socket_.handle(), datagram, sender_).bytes());
  return datagram;
}

void UdpPeer::SendTo(const platform::Endpoint& peer, std::string_view datagram) {
  EXPECT_EQ(platform::SendTo(socket_.handle(), datagram, peer).error, 0);
}

}  // namespace norq::test
