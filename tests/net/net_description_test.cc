/*
 * Sets up the network in the test environment and compares the whole description with the expected
 * text, so any change to a separator or line break shows here.
 */
#include "net/net_description.h"

#include <gtest/gtest.h>

#include "support/test_environment.h"

namespace norq {
namespace {

const std::string kInterfaces =
    "----------NIC Info-----------\n"
    "getifaddrs_ipv4_filter:false\n"
    "getifaddrs_ipv6_filter:false\n";

TEST(NetDescription, NamesTheGatewayAndTheNameServers) {
  test::TestEnvironment::Change([](auto& world) {
    world.gateway = {127, 0, 0, 254};
    // The entry that is no address gets no line but still uses up its number, so the next one is
    // listed as server2.
    world.dns_servers = {"127.0.0.53", "nonsense", "2001:db8::53"};
  });
  EXPECT_EQ(GetDetailNetInfo(),
            "current network:wifi, ssid:,ipstack:ELocalIPStack_IPv4\n"
            "--------NetConfig Info----------\n"
            "getdefaultgateway6:failed. getdefaultgateway:127.0.0.254\n"
            "dns server0:AF_INET, 127.0.0.53\n"
            "dns server2:AF_INET6, 2001:db8::53\n" +
                kInterfaces);
}

TEST(NetDescription, AnswersWhenNothingIsKnown) {
  test::TestEnvironment::Change([](auto& world) {
    world.network = kNoNet;
    // Without a list, the note on the name servers follows the gateways on the same line, and no
    // server lines appear.
    world.dns_servers = std::nullopt;
  });
  EXPECT_EQ(GetDetailNetInfo(),
            "current network:no network, ipstack:ELocalIPStack_IPv4\n"
            "--------NetConfig Info----------\n"
            "getdefaultgateway6:failed. getdefaultgateway:failed. dns server: empty.\n" +
                kInterfaces);
}

}  // namespace
}  // namespace norq
