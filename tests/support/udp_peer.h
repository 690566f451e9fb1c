#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/loopback.h"

namespace norq::test {

/// The far end of a UDP exchange, played by the test's own thread.
class UdpPeer : public BoundSocket {
 public:
  explicit UdpPeer(const std::string& ip = UniqueLoopbackIp(), uint16_t port = 0) : BoundSocket(Kind::kUdp, ip, port) {}

  /// The next datagram; nothing when none has come within `patience`, in real time.
  std::optional<std::string> Receive(std::chrono::milliseconds patience = kPatience);
  /// Where the last datagram came from.
  const platform::Endpoint& sender() const { return sender_; }

  void SendTo(const platform::Endpoint& peer, std::string_view datagram);
  void Reply(std::string_view datagram) { SendTo(sender_, datagram); }

 private:
  platform::Endpoint sender_;
};

}  // namespace norq::test
