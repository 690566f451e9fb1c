#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/lbs_records.h"
#include "support/loopback.h"
#include "support/packet_server.h"

namespace norq::test {

/// A load balancer that names `access_points` ("tcp://ip:port") to every login that is signed right.
class LbsServer : public PacketServer {
 public:
  explicit LbsServer(const std::vector<std::string>& access_points, const Credentials& credentials = {},
                     const std::string& ip = UniqueLoopbackIp(), uint16_t port = vantry::protocol::aplbs::kLbsPort);

  size_t RequestCount() const { return ReceivedCount(vantry::protocol::aplbs::CLoginApLbsReq::kUri); }

  /// The server's own answer, for a script that wants to delay, split or change it.
  static std::string Answer(const Packet& packet, const std::vector<std::string>& access_points,
                            const Credentials& credentials = {});
};

}  // namespace norq::test
