/*
 * Answers load balancer logins through a static function that the constructor hands to
 * PacketServer, bound to its own copies of the access points and credentials.
 */
#include "support/lbs_server.h"

namespace norq::test {

namespace aplbs = vantry::protocol::aplbs;

LbsServer::LbsServer(const std::vector<std::string>& access_points, const Credentials& credentials,
                     const std::string& ip, uint16_t port)
    : PacketServer(ip, port, [=](const Packet& packet) { return Answer(packet, access_points, credentials); }) {}

std::string LbsServer::Answer(const Packet& packet, const std::vector<std::string>& access_points,
                              const Credentials& credentials) {
  if (packet.uri != aplbs::CLoginApLbsReq::kUri) return "";
  const auto login = packet.As<aplbs::CLoginApLbsReq>();
  aplbs::CLoginApLbsResp answer;
  answer.context = login.seq;
  // A login that is not admitted still gets an answer, but no addresses are added to it.
  if (credentials.Admit(login, answer)) {
    for (const std::string& address : access_points) answer.servers.emplace_back().address = address;
  }
  return base::ProtoUtils::serialize(answer, kAnswerUri);
}

}  // namespace norq::test
