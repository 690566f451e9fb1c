/*
 * Checks the probe that tells whether a web host can be reached, directly or through a proxy, from
 * the status code of one GET request. Loopback servers, real proxies and listeners driven by hand
 * give the replies, while a manual clock and faked host names keep time and lookups under control.
 * The probe blocks its caller, so a test that has to act as the peer runs it through std::async.
 * Where several failures would look alike in the result, the log tells which step refused.
 */
#include "transport/shortlink/proxy_test.h"

#include <future>

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/real_server.h"
#include "support/tcp_peer.h"
#include "transport/transport_logic.h"

namespace norq::test {
namespace {

using transport::ProxyTest;

// Replaces what the name stood for before, so a loop can point the same name at a new server in
// each round.
void AddHost(const std::string& name, const std::string& ip) {
  TestEnvironment::Change([&](auto& world) { world.hosts[name] = {ip}; });
}

// The clock stands still unless a test advances it, so no time-out ends a probe by chance. The log
// is captured at its most detailed level because many checks look for single steps in it.
class ProxyTestTest : public testing::Test {
 protected:
  ManualClock clock_;
  LogCapture log_{LogLevel::kVerbose};
};

TEST_F(ProxyTestTest, JudgesByTheStatusCode) {
  // The complete status line decides: a reply cut off in the middle of a later field still counts
  // as 302, but "200 OK" without its line end does not count. 200, 301, 399 and 497 pass; 204, 300
  // and 400 fail.
  const std::pair<HttpReply, bool> kCases[] = {
      {HttpReply::WithLength("page"), true},   {HttpReply::UntilClose("page"), true},
      {HttpReply::WithLength("", 301), true},  {HttpReply::WithLength("", 399), true},
      {HttpReply::WithLength("", 497), true},  {{"HTTP/1.1 302 Found\r\nLoc"}, true},
      {HttpReply::WithLength("", 204), false}, {HttpReply::WithLength("", 300), false},
      {HttpReply::WithLength("", 400), false}, {{"HTTP/1.1 200 OK"}, false},
      {HttpReply::Stall("hello\r\n"), false},
  };
  for (const auto& [reply, available] : kCases) {
    const HttpServer server(reply);
    AddHost("web.test", server.ip());
    EXPECT_EQ(ProxyTest(server.port()).ProxyIsAvailable({}, "web.test", {}), available) << reply.bytes;
    EXPECT_EQ(server.Requests().at(0).head,
              "GET / HTTP/1.1\r\nAccept: */*\r\nCache-Control: no-cache\r\nConnection: close\r\nHost: web.test\r\n"
              "User-Agent: norq\r\n\r\n");
  }
}

TEST_F(ProxyTestTest, AsksAPlainProxyForTheWholeUrl) {
  const HttpServer proxy(HttpReply::WithLength(""));
  AddHost("proxy.test", proxy.ip());
  // An empty password leaves out the whole authorization field, not just the password in it.
  for (const char* password : {"s3cret", ""}) {
    // The name "unknown.test" is given no address here, so the probe can succeed only if it leaves
    // the lookup to the proxy.
    EXPECT_TRUE(transport::ProxyIsAvailable({ProxyType::kHttp, "proxy.test", "", proxy.port(), "bob", password},
                                            "unknown.test", {}));
  }
  const std::vector<HttpRequest> requests = proxy.Requests();
  EXPECT_EQ(requests.at(0).url, "http://unknown.test/");
  EXPECT_EQ(requests.at(0).fields.at("Proxy-Authorization"), "Basic Ym9iOnMzY3JldA==");
  EXPECT_FALSE(requests.at(1).fields.contains("Proxy-Authorization"));
  // The log must show the password neither as it is nor in the encoded form of the header.
  EXPECT_FALSE(log_.Contains("s3cret") || log_.Contains("Ym9iOnMzY3JldA"));
}

TEST_F(ProxyTestTest, TellsAWorkingRealProxyFromOneThatRefuses) {
  const HttpServer server(HttpReply::WithLength("page"));
  for (const ProxyType type : {ProxyType::kHttpTunnel, ProxyType::kSocks5, ProxyType::kHttp}) {
    const RealProxy proxy(type, "bob", "s3cret");
    // A plain proxy finds the server from the URL, so the host must be its real address and port.
    // The other two are told the address to connect to, and any name will do.
    const std::string host = type == ProxyType::kHttp ? FormatTypeSafe("%_:%_", server.ip(), server.port()) : "unknown";
    ProxySettings settings = proxy.settings();
    EXPECT_TRUE(ProxyTest(server.port()).ProxyIsAvailable(settings, host, {server.ip()}));
    settings.password = "wrong";
    EXPECT_FALSE(ProxyTest(server.port()).ProxyIsAvailable(settings, host, {server.ip()}));
  }
  // One request for each kind of proxy, with the right password. The probes with the wrong one
  // never got through to the server.
  ASSERT_EQ(server.Requests().size(), 3U);
  for (const HttpRequest& request : server.Requests()) EXPECT_FALSE(request.fields.contains("Proxy-Authorization"));
}

TEST_F(ProxyTestTest, FailsWithoutAWayToAsk) {
  const HttpServer server(HttpReply::WithLength(""));
  const RefusingAddress refusing;
  AddHost("web.test", server.ip());
  const struct {
    ProxySettings proxy;
    std::string host;
    // Part of the log line that proves the row failed at the intended step, as the result is false
    // for each of them.
    const char* logged;
  } kCases[] = {
      {{ProxyType::kHttpTunnel, "", "", 8080}, "web.test", "parameter is invalid"},
      {{ProxyType::kHttp, "", server.ip(), 0}, "web.test", "parameter is invalid"},
      {{}, "", "parameter is invalid"},
      {{}, "unknown.test", "dns test_host error, host:unknown.test"},
      {{ProxyType::kSocks5, "unknown.test", "", 1080}, "web.test", "dns proxy host error, host:unknown.test"},
      {{ProxyType::kSocks5, "", refusing.ip(), refusing.port()}, "web.test", "test proxy connect fail"},
      {{ProxyType::kHttp, "", server.ip(), server.port()}, "a\r\nX: y", "test proxy status code:-1"},
  };
  for (const auto& [proxy, host, logged] : kCases) {
    // Keeps the line of an earlier row from satisfying this one.
    log_.Clear();
    EXPECT_FALSE(ProxyTest(server.port()).ProxyIsAvailable(proxy, host, {})) << logged;
    EXPECT_TRUE(log_.Contains(logged)) << logged;
    EXPECT_FALSE(log_.Contains("vecaddr empty")) << logged;
  }
  // Several rows name this server as host or proxy, yet none may send it anything, not even the
  // last one, whose host holds a line end.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ProxyTestTest, OnAnIpv6OnlyNetworkConvertsOnlyWhatThisMachineConnectsTo) {
  // A NAT64 prefix under which every address stays on loopback.
  TestEnvironment::Change([](auto& world) {
    world.ip_stack = ELocalIPStack_IPv6;
    world.hosts["ipv4only.arpa"] = {"::ffff:192.0.0.170"};
  });
  const RefusingAddress web;
  const RefusingAddress proxy;
  const auto converted = [](const BoundSocket& at) { return FormatTypeSafe("[::ffff:%_]:%_", at.ip(), at.port()); };
  const struct {
    ProxyType type;
    // The first is the one address that may be converted, the second the address the log shows as
    // the connect's candidate. With SOCKS5 they differ: this machine connects to the proxy, and
    // the proxy connects to the web address, which stays IPv4.
    std::string only_conversion, candidate;
  } kCases[] = {
      {ProxyType::kNone, converted(web), converted(web)},
      {ProxyType::kHttp, converted(proxy), converted(proxy)},
      {ProxyType::kSocks5, converted(proxy), web.address().url_text()},
  };
  for (const auto& [type, only_conversion, candidate] : kCases) {
    log_.Clear();
    // Both addresses refuse, so the result says nothing here; the log shows what was tried.
    ProxyTest(web.port()).ProxyIsAvailable({type, "", proxy.ip(), proxy.port()}, "unknown.test", {web.ip()});
    EXPECT_EQ(log_.Count("after fix url_="), 1U);
    EXPECT_TRUE(log_.Contains("after fix url_=" + only_conversion)) << only_conversion;
    EXPECT_TRUE(log_.Contains("complex.conn " + candidate)) << candidate;
  }
}

TEST_F(ProxyTestTest, DoesNotReadAnEndlessPageIntoMemory) {
  TcpListener proxy;
  auto available = std::async(std::launch::async, [&] {
    return ProxyTest().ProxyIsAvailable({ProxyType::kHttp, "", proxy.ip(), proxy.port()}, "web.test", {});
  });
  TcpPeer peer = proxy.Accept();
  peer.ReadUntil("\r\n\r\n");
  peer.Write(HttpReply::UntilClose(std::string(2'000'000, 'p')).bytes);
  // The probe must hang up first. The page has no length and this side has not closed yet, so
  // waiting for the end of the page would go on until a time-out.
  EXPECT_TRUE(peer.AwaitClose());
  peer.Close();
  // Giving up on the page does not change the verdict, which rests on the status 200.
  EXPECT_TRUE(available.get());
}

TEST_F(ProxyTestTest, EndsAtTheFirstSilenceOrAfterFifteenSecondsWithTheCodeSoFar) {
  // No drip tests the limit on silence, three drips the limit on the whole probe.
  for (const size_t drips : {0, 3}) {
    log_.Clear();
    TcpListener proxy;
    auto available = std::async(std::launch::async, [&] {
      return ProxyTest().ProxyIsAvailable({ProxyType::kHttp, "", proxy.ip(), proxy.port()}, "web.test", {});
    });
    TcpPeer peer = proxy.Accept();
    peer.ReadUntil("\r\n\r\n");
    peer.Write("HTTP/1.1 200 OK\r\n");
    for (size_t drip = 1; drip <= drips; ++drip) {
      // Waits until the last bytes have been parsed and the probe sleeps again. Moving the clock
      // earlier could let the time pass before the wait had begun.
      ASSERT_TRUE(log_.Await("http parser status", drip) && clock_.AwaitSleeper(5000));
      // Shorter than the 5000 ms of silence that are allowed, so the byte that follows keeps the
      // probe going.
      clock_.Advance(4000);
      peer.Write("x");
    }
    // Three drips use 3 * 4000 = 12'000 of 15'000 ms, which leaves 3000 for the last wait, less
    // than the usual 5000.
    const uint64_t left_ms = drips == 0 ? 5000 : 3000;
    ASSERT_TRUE(log_.Await("http parser status", drips + 1) && clock_.AwaitSleeper(left_ms));
    clock_.Advance(left_ms);
    ASSERT_TRUE(peer.AwaitClose());
    EXPECT_TRUE(available.get());
  }
}

}  // namespace
}  // namespace norq::test
