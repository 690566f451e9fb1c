/*
 * Checks how address texts are read and written, how socket_address builds on them, and how an
 * IPv4 address is turned into an IPv6 one for NAT64. Most tests run a table that pairs an input
 * text with the text expected back. The NAT64 tests go through one helper, which sets the IP stack
 * and the addresses known for ipv4only.arpa in the test environment before it converts.
 */
#include "net/socket/socket_address.h"

#include <gtest/gtest.h>

#include "net/socket/ip_text.h"
#include "net/socket/nat64.h"
#include "support/log_capture.h"
#include "support/tcp_peer.h"
#include "support/test_environment.h"

namespace norq {
namespace {

using TextPair = std::pair<std::string, std::string>;

// Reads a text and writes it again, so that one string shows the result of both directions. A
// refused text must also leave the output untouched, and a failure to do so gets an answer of its
// own.
template <class Bytes>
std::string Reread(const std::string& text) {
  Bytes address;
  // A pattern other than zero, since zeros written before a refusal would go unnoticed in a
  // cleared address.
  address.fill(0x55);
  const Bytes before = address;
  if (socket_inet_pton(text, address)) return socket_inet_ntop(address);
  return address == before ? "refused" : "refused but written";
}

TEST(IpText, ReadsAndWritesIpv4) {
  EXPECT_EQ(Reread<platform::Ipv4Bytes>("255.0.10.1"), "255.0.10.1");
  // Leading zeros are skipped in any number and do not mean octal: 010 is ten, not eight.
  EXPECT_EQ(Reread<platform::Ipv4Bytes>("010.1.1.00001"), "10.1.1.1");
  // The last part of 1.2.3.4294967297 is 1 more than 2 to the 32nd and would pass as 1 if it
  // wrapped.
  for (const char* text : {"", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "256.1.1.1", "1..2.3", ".1.2.3", "1.2.3.-4",
                           "1.2.3.4 ", "1.2.3.4294967297", "0x1.2.3.4"}) {
    EXPECT_EQ(Reread<platform::Ipv4Bytes>(text), "refused") << text;
  }
}

TEST(IpText, WritesIpv6InItsShortestForm) {
  // The longest run of zero groups becomes the double colon, the first one if two are equally
  // long, and a single zero group is written as 0. Addresses that begin with ::ffff: end in dotted
  // form even if they were read in hexadecimal, as 102:304 is 1.2.3.4.
  const TextPair cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"0:0001:2:3:4:5:6:ffff", "0:1:2:3:4:5:6:ffff"},
      {"::FFFF:1.2.3.4", "::ffff:1.2.3.4"},
      {"::ffff:102:304", "::ffff:1.2.3.4"},
      {"::1.2.3.4", "::1.2.3.4"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Reread<platform::Ipv6Bytes>(text), expected) << text;
}

TEST(IpText, RefusesMalformedIpv6) {
  // A double colon must stand for at least one group, so it is refused beside eight written ones.
  // A group has at most four digits, even if the extra ones are zeros.
  for (const char* text : {"", ":", ":::", "0x1::", "1::2::3", "1:2:3:4:5:6:7", ":1::2", "1::2:", "::-1", ":: 1",
                           "64:ff9b::1.2.3.4", "::fffe:1.2.3.4", "::ffff:1.2.3", "12345::", "::00001",
                           "1:2:3:4:5:6:7:8:9", "1:2:3:4::5:6:7:8", "1:2:3:4:5::6:7:8:9:a"}) {
    EXPECT_EQ(Reread<platform::Ipv6Bytes>(text), "refused") << text;
  }
}

TEST(SocketAddress, ReadsEndpointTexts) {
  // An empty result means that the address is invalid. A text with the shape of an endpoint but a
  // bad address gives the zero address, keeps its port and counts as valid. A port that is too
  // large becomes 0: 65616 is 80 more than 65536 and must not be taken for 80.
  const TextPair cases[] = {
      {"1.2.3.4", "1.2.3.4:0"},
      {"1.2.3.4:65535", "1.2.3.4:65535"},
      {"1.2.3.4:65616", "1.2.3.4:0"},
      {"999.1.1.1:80", "0.0.0.0:80"},
      {"[::1]:443", "[::1]:443"},
      {"[2001:db8::1]", "[2001:db8::1]:0"},
      {"::1", "[::1]:0"},
      {"2001:db8::1", "[2001:db8::1]:0"},
      {"[1::2::3]:80", "[::]:80"},
      {"fe80:::", "[::]:0"},
      {"[]:80", ""},
      {"host:80", ""},
      {"", ""},
  };
  for (const auto& [text, url] : cases) {
    EXPECT_EQ(socket_address(text).url_text(), url) << text;
    EXPECT_EQ(socket_address(text).is_valid(), !url.empty()) << text;
  }
}

TEST(SocketAddress, DisplaysTheIpv4AddressWithinAnIpv6One) {
  // The raw text keeps the IPv6 form, while ip() takes the IPv4 address out of the ::ffff: and
  // 64:ff9b:: prefixes only. The raw text for 64:ff9b:: ends in dotted form, but socket_inet_pton
  // refuses that form, so the input here is hexadecimal.
  const struct {
    std::string text, raw_ip, ip;
  } cases[] = {
      {"1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4", "1.2.3.4"},
      {"64:ff9b::102:304", "64:ff9b::1.2.3.4", "1.2.3.4"},
      {"64:ff9b:1::102:304", "64:ff9b:1::102:304", "64:ff9b:1::102:304"},
      {"::ffff:1:2:3", "::ffff:1:2:3", "::ffff:1:2:3"},
  };
  for (const auto& [text, raw_ip, ip] : cases) {
    EXPECT_EQ(socket_address(text, 80).raw_ip(), raw_ip);
    EXPECT_EQ(socket_address(text, 80).ip(), ip);
  }
  const test::LogCapture log;
  const socket_address invalid("1.2.3", 80);
  EXPECT_EQ(invalid.ip(), "");
  EXPECT_EQ(invalid.port_host_order(), 0);
  EXPECT_TRUE(log.Contains("invalid ip family:0, ip:"));
}

TEST(SocketAddress, JudgesServerAddresses) {
  const struct {
    std::string text;
    bool allow_loopback, ignore_port, usable;
  } cases[] = {
      {"1.2.3.4:80", false, false, true},
      {"1.2.3.4:0", false, false, false},
      {"1.2.3.4:0", false, true, true},
      {"0.0.0.0:80", true, true, false},
      {"255.255.255.255:80", true, true, false},
      {"127.0.0.1:80", false, true, false},
      {"127.0.0.1:80", true, false, true},
      {"127.0.0.2:80", false, false, true},
      {"[::ffff:127.0.0.1]:80", false, true, false},
      {"[::ffff:1.2.3.4]:0", false, false, false},
      {"[::1]:0", false, false, true},
      {"host", true, true, false},
  };
  for (const auto& [text, allow_loopback, ignore_port, usable] : cases) {
    EXPECT_EQ(socket_address(text).is_usable_server_address(allow_loopback, ignore_port), usable) << text;
  }
}

TEST(SocketAddress, TellsASocketsLocalAddress) {
  const test::TcpPair pair;
  const socket_address local = socket_address::local_address_of(pair.socket.handle());
  EXPECT_TRUE(local.ip().starts_with("127."));
  EXPECT_NE(local.port_host_order(), 0);
  // A failed query gives the zero IPv4 address with port 0, not an invalid address with an empty
  // text.
  EXPECT_EQ(socket_address::local_address_of(platform::kInvalidSocket).url_text(), "0.0.0.0:0");
}

// Each call sets both the stack and the answers, so calls within one test do not depend on each
// other.
std::string ToNat64(const std::string& endpoint, ELocalIPStack stack, const std::vector<std::string>& discovered) {
  test::TestEnvironment::Change([&](auto& world) {
    world.ip_stack = stack;
    world.hosts["ipv4only.arpa"] = discovered;
  });
  return socket_address(endpoint).to_nat64().url_text();
}

TEST(Nat64, UsesTheDiscoveredPrefixOfEveryLength) {
  // The examples of RFC 6052, section 2.4.
  const TextPair cases[] = {
      {"2001:db8:c000:ab::", "[2001:db8:c000:221::]:80"},
      {"2001:db8:1c0:0:aa::", "[2001:db8:1c0:2:21::]:80"},
      {"2001:db8:122:c000:0:aa00::", "[2001:db8:122:c000:2:2100::]:80"},
      {"2001:db8:122:3c0:0:aa::", "[2001:db8:122:3c0:0:221::]:80"},
      {"2001:db8:122:344:c0:0:aa00:0", "[2001:db8:122:344:c0:2:2100:0]:80"},
      {"2001:db8:122:344::c000:aa", "[2001:db8:122:344::c000:221]:80"},
      {"64:ff9b::c000:aa", "[64:ff9b::192.0.2.33]:80"},
  };
  for (const auto& [discovered, expected] : cases) {
    EXPECT_EQ(ToNat64("192.0.2.33:80", ELocalIPStack_IPv6, {"2001:db8::1", discovered}), expected);
  }
}

TEST(Nat64, FallsBackToTheWellKnownPrefix) {
  const std::string well_known = "[64:ff9b::1.2.3.4]:80";
  const test::LogCapture log;
  // This answer would give a usable prefix, but on a dual stack it is not used.
  EXPECT_EQ(ToNat64("1.2.3.4:80", ELocalIPStack_Dual, {"2001:db8::c000:aa"}), well_known);
  EXPECT_TRUE(log.Contains("ConvertV4toNat64V6() ret=false, ipstack=ELocalIPStack_Dual"));
  EXPECT_EQ(ToNat64("1.2.3.4:80", ELocalIPStack_IPv6, {}), well_known);
  EXPECT_TRUE(log.Contains(" getaddrinfo error = 11001"));
  // Another address, seven trailing zero bytes, and a reserved byte that is not zero.
  EXPECT_EQ(ToNat64("1.2.3.4:80", ELocalIPStack_IPv6, {"2001:db8::c000:ac", "1:2:3:4:100::", "2001:db8:1c0:0:1aa::"}),
            well_known);
  // One for each of the three answers. The first ends in 172, where only 170 and 171 are known for
  // this name, and only the second also trips the assertion.
  EXPECT_EQ(log.Count("Nat64 addr invalid"), 3);
  EXPECT_EQ(log.Fatals(), std::vector<std::string>{"[ASSERT(false)]suffix_zero_count=7"});
}

TEST(Nat64, LeavesMappedAndUnaskedAddressesAlone) {
  // A mapped address is already IPv6 and stays as it is, though a usable prefix is at hand.
  EXPECT_EQ(ToNat64("[::ffff:1.2.3.4]:80", ELocalIPStack_IPv6, {"2001:db8::c000:aa"}), "[::ffff:1.2.3.4]:80");
  EXPECT_EQ(socket_address("1.2.3.4", 80).to_nat64_if(false).url_text(), "1.2.3.4:80");
}

}  // namespace
}  // namespace norq
