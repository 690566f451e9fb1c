// The servers of scripts/demo. Prints "LBS_ADDRESS APP_ID APP_KEY SECRET" and serves until its input ends. The access
// point follows its answer to a message with a push.

#include <iostream>
#include <limits>

#include "support/access_point.h"
#include "support/lbs_server.h"

int main() {
  using namespace norq::test;
  using vantry::protocol::ap::CServiceMsgApReq;

  const Credentials credentials;
  AccessPoint access_point(credentials);
  access_point.SetScript([](Peer& peer, const Packet& packet) {
    if (packet.uri != CServiceMsgApReq::kUri) return false;
    peer.Send(AccessPoint::Answer(packet));
    peer.Send(AccessPoint::Push(packet.As<CServiceMsgApReq>().serviceId, "greetings from the access point"));
    return true;
  });
  const LbsServer lbs({access_point.url()}, credentials);

  std::cout << lbs.ip() << ' ' << credentials.app_id << ' ' << credentials.app_key << ' ' << credentials.secret
            << std::endl;
  std::cin.ignore(std::numeric_limits<std::streamsize>::max());
}
