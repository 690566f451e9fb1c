/*
 * Plays the proxy in HTTP CONNECT and SOCKS5 handshakes, and checks the bytes the client sends,
 * the outcome and the log. The table of dialogues serves two tests: one runs each dialogue through
 * a whole race, with replies sent whole and then byte by byte, the other trickles the successful
 * ones against the clock. Replies that are no HTTP are tried separately. At the end, real proxies
 * stand between the race and a server, to show that the verification reaches the destination.
 */
#include <gtest/gtest.h>

#include "background_race.h"
#include "net/connect/http_tunnel_check_fsm.h"
#include "net/connect/socks5_check_fsm.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/real_server.h"
#include "support/tcp_peer.h"

namespace norq::test {
namespace {

using namespace std::string_literals;

constexpr ProxyType kTunnel = ProxyType::kHttpTunnel;
constexpr ProxyType kSocks = ProxyType::kSocks5;
constexpr char kPassword[] = "s3cret";
constexpr char kBase64OfCredentials[] = "Ym1uVvVuU4AzxX==";
// Also marks success: a dialogue whose `logged` is this text is expected to end with a winner.
constexpr char kOpens[] = "suc ConnectImpatient";

// `authorization` is put between two header lines as it stands, so it has to bring its own line
// end.
std::string ConnectHead(const std::string& target = "127.1.2.3:258", const std::string& authorization = "") {
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n" + authorization +
         "Proxy-Connection: keep-alive\r\nUser-Agent: norq\r\n\r\n";
}

/// The client sends `request`; the proxy answers `reply`, of which it needs every byte.
struct Turn {
  std::string request;
  std::string reply;
};

// Strings with a zero byte need the `s` suffix; without it they would end at the first zero.
const Turn kNoMethod = {"\5\1\0"s, "\5\0"s};
const Turn kCredentialsMethod = {"\5\1\2", "\5\2"};
// Each text follows its own length: 3 for "bob", 6 for the password.
const std::string kCredentials = "\1\3bob\6s3cret";
const std::string kSocksConnect = "\5\1\0\1\x7f\1\2\3\1\2"s;
// The four address bytes and two port bytes at the end are filler, but they must be read off the
// connection before it is handed over.
const Turn kSocksOpened = {kSocksConnect, "\5\0\0\1abcdpp"s};

// The user name is "bob" in every dialogue. With an empty `password` the client offers no
// credentials at all, as the plain "Tunnel" and "Socks" entries show.
struct Dialogue {
  const char* name;
  ProxyType type;
  std::vector<Turn> turns;
  std::string logged;
  std::string password = "";
  std::string destination = "127.1.2.3";
};

// A tunnel is open at the blank line after a 200, even if the head announces a length or a close.
// The SOCKS replies vary in length with the kind of bound address: a name has a length byte, here
// 0x82 or 130, so 130 + 2 port bytes make 132, and IPv6 has 16 + 2 = 18. Two dialogues stop after
// the method because the client itself gives up: for an IPv6 destination, and for a password of
// 256 bytes, whose length does not fit into one byte.
const Dialogue kDialogues[] = {
    {"Tunnel", kTunnel, {{ConnectHead(), "HTTP/1.0 200 Connection established\r\n\r\n"}}, kOpens},
    {"TunnelWithCredentials",
     kTunnel,
     {{ConnectHead("127.1.2.3:258", "Proxy-Authorization: Basic "s + kBase64OfCredentials + "\r\n"),
       "HTTP/1.1 200 OK\r\n\r\n"}},
     kOpens,
     kPassword},
    {"TunnelToIpv6", kTunnel, {{ConnectHead("[::1]:258"), "HTTP/1.1 200 OK\r\n\r\n"}}, kOpens, "", "::1"},
    {"TunnelThatAnnouncesALength", kTunnel, {{ConnectHead(), "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n"}}, kOpens},
    {"TunnelThatAnnouncesAClose", kTunnel, {{ConnectHead(), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}}, kOpens},
    {"TunnelRefused",
     kTunnel,
     {{ConnectHead(), "HTTP/1.1 407 No\r\nContent-Length: 3\r\n\r\nwho"}},
     "proxy status code:407"},
    {"TunnelRefusedUntilTheClose",
     kTunnel,
     {{ConnectHead(), "HTTP/1.1 403 No\r\nConnection: close\r\n\r\n"}},
     "proxy status code:403"},

    {"Socks", kSocks, {kNoMethod, kSocksOpened}, kOpens},
    {"SocksWithCredentials", kSocks, {kCredentialsMethod, {kCredentials, "\1\0"s}, kSocksOpened}, kOpens, kPassword},
    {"SocksThatWantsNoCredentials", kSocks, {{"\5\1\2", "\5\0"s}, kSocksOpened}, kOpens, kPassword},
    {"SocksBoundToAName", kSocks, {kNoMethod, {kSocksConnect, "\5\0\0\3\x82"s + std::string(132, 'n')}}, kOpens},
    {"SocksBoundToIpv6", kSocks, {kNoMethod, {kSocksConnect, "\5\0\0\4"s + std::string(18, 'a')}}, kOpens},
    {"SocksToMappedIpv4", kSocks, {kNoMethod, kSocksOpened}, kOpens, "", "::ffff:127.1.2.3"},
    {"SocksToIpv6", kSocks, {kNoMethod}, "destination is not ipv4", "", "::1"},
    {"SocksOfAnotherVersion", kSocks, {{"\5\1\0"s, "\4\0"s}}, "retsocket:-1"},
    {"SocksWithoutAMethod", kSocks, {{"\5\1\0"s, "\5\xff"}}, "auth method not support:255"},
    {"SocksThatWantsAPassword", kSocks, {{"\5\1\0"s, "\5\2"}}, "username/password error:3 0"},
    {"SocksWithTooLongAPassword", kSocks, {kCredentialsMethod}, "password error:3 256", std::string(256, 'p')},
    {"SocksRefusesThePassword", kSocks, {kCredentialsMethod, {kCredentials, "\1\1"}}, "auth fail: 1 1", kPassword},
    {"SocksCannotConnect", kSocks, {kNoMethod, {kSocksConnect, "\5\5\0\1abcdpp"s}}, "connect server fail: 5 5"},
};

class ProxyDialogue : public testing::TestWithParam<Dialogue> {};

TEST_P(ProxyDialogue, GoesAlikeWholeAndByteByByte) {
  const Dialogue& dialogue = GetParam();
  // The clock never moves, so no dialogue here can end by a timeout.
  const ManualClock clock;
  for (const bool byte_by_byte : {false, true}) {
    // A new capture for each round makes the count of pauses start at zero again. The verbose
    // level extends the search for the password to the most detailed lines.
    const LogCapture log(LogLevel::kVerbose);
    TcpListener proxy;
    ComplexConnect race(10000, 4000);
    BackgroundRace running(race, {{dialogue.destination, 258}}, nullptr,
                           {dialogue.type, "", proxy.ip(), proxy.port(), "bob", dialogue.password});
    TcpPeer peer = proxy.Accept();
    size_t pauses = 0;
    for (const Turn& turn : dialogue.turns) {
      ASSERT_EQ(peer.Read(turn.request.size()), turn.request);
      std::string_view rest = turn.reply;
      // All bytes but the last go out singly, each after the client has logged that it needs more,
      // so that no two can be read together. The last one completes the reply and brings no such
      // line, hence the write after the loop. In the first round the loop does not run.
      for (; byte_by_byte && rest.size() > 1; rest.remove_prefix(1)) {
        peer.Write(rest.substr(0, 1));
        ASSERT_TRUE(log.Await("proxy response continue", ++pauses));
      }
      peer.Write(rest);
    }

    EXPECT_EQ(static_cast<bool>(running.Winner()), dialogue.logged == kOpens);
    // Nothing may follow the last expected request, not even a stray byte.
    EXPECT_EQ(peer.ReadToEnd(), "");
    EXPECT_TRUE(log.Contains(dialogue.logged));
    EXPECT_FALSE(log.Contains(kPassword) || log.Contains(kBase64OfCredentials));
    EXPECT_TRUE(log.Fatals().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(, ProxyDialogue, testing::ValuesIn(kDialogues), [](auto& test) { return test.param.name; });

// Each piece is there before the pass that reads it, so that only the clock can end the attempt.
TEST(ProxyHandshake, EndsWhenItsTimeIsUpHoweverSlowlyTheReplyTrickles) {
  constexpr uint64_t kStepMs = 1000;  // A third of the allowance of a proxy that answers the connect at once.
  for (const Dialogue& dialogue : kDialogues) {
    // The other dialogues could fail because of their content before the time is up.
    if (dialogue.logged != kOpens) continue;
    SCOPED_TRACE(dialogue.name);
    ManualClock clock;
    TcpListener proxy;
    const socket_address destination(dialogue.destination, 258);
    std::unique_ptr<ConnectCheckFSM> handshake;
    if (dialogue.type == kTunnel) {
      handshake = std::make_unique<ConnectHttpTunelCheckFSM>(destination, proxy.address(), "bob", dialogue.password,
                                                             10000, 0, nullptr);
    } else {
      handshake = std::make_unique<ConnectSocks5CheckFSM>(destination, proxy.address(), "bob", dialogue.password, 10000,
                                                          0, nullptr);
    }
    SteppedAttempt attempt(std::move(handshake));
    ASSERT_TRUE(attempt.Connect());
    TcpPeer peer = proxy.Accept();
    std::string replies;
    // The replies are joined without regard to turns, because three single bytes are all that will
    // be sent.
    for (const Turn& turn : dialogue.turns) replies += turn.reply;

    // The bytes arrive at 1000, 2000 and 3000, and the third finds the time used up. If each byte
    // renewed the allowance, the attempt would go on to the end of the replies.
    EXPECT_EQ(attempt.Trickle(peer, clock, replies, 1, kStepMs), 3U);
    EXPECT_TRUE(attempt->HasFailed());
    EXPECT_EQ(attempt->LastError(), 10060);
  }
}

TEST(ProxyHandshake, AReplyThatIsNoHttpEndsByTheClockOrByItsSize) {
  for (const bool flood : {false, true}) {
    ManualClock clock;
    const LogCapture log;
    TcpListener proxy;
    ComplexConnect race(10000, 4000);
    BackgroundRace running(race, {{"127.1.2.3", 258}}, nullptr, {kTunnel, "", proxy.ip(), proxy.port()});
    TcpPeer peer = proxy.Accept();
    ASSERT_EQ(peer.ReadUntil("\r\n\r\n"), ConnectHead());
    if (flood) {
      // One byte more than the client is willing to collect ends the attempt without any move of
      // the clock.
      peer.Write(std::string(ConnectHttpTunelCheckFSM::kLongestReply + 1, 'x'));
    } else {
      peer.Write("not an answer\r\n");
      // The number in the log is the length of the whole reply so far: 13 letters and spaces plus
      // the line end make 15, and each further byte adds one.
      ASSERT_TRUE(log.Await("proxy response continue:15"));
      peer.Write("x");
      ASSERT_TRUE(log.Await("proxy response continue:16"));
      peer.Write("y");
      ASSERT_TRUE(log.Await("proxy response continue:17") && clock.AwaitSleeper(3000));
      // The reply is read once, not again from its start with each piece.
      EXPECT_EQ(log.Count("wrong first line"), 1U);
      clock.Advance(3000);
    }
    EXPECT_FALSE(running.Winner());
    // A reply that is too long is not a socket error, so the code stays 0; only the timeout sets
    // 10060.
    EXPECT_EQ(race.LastAttemptError(), flood ? 0 : 10060);
  }
}

class RealProxyHandshake : public testing::TestWithParam<std::tuple<ProxyType, bool>> {};

TEST_P(RealProxyHandshake, OpensTheWayForTheVerification) {
  const auto [type, with_credentials] = GetParam();
  const RealProxy proxy(type, with_credentials ? "bob" : "", with_credentials ? kPassword : "");
  const ManualClock clock;
  const RefusingAddress refusing;
  TcpListener server;
  // The pause after a failure has to be 0: the clock stands still, so with any other pause the
  // second address would never be started.
  ComplexConnect race(10000, 4000, 0, 3);
  RaceJournal journal;
  journal.verify = true;

  BackgroundRace running(race, {refusing.address(), server.address()}, &journal, proxy.settings());
  TcpPeer peer = server.Accept();
  ASSERT_EQ(peer.Read(4), "ping");
  peer.Write("pong");
  const platform::Socket winner = running.Winner();
  EXPECT_EQ(race.Index(), 1);
  // The verification is told the destination, not the address of the proxy to which the socket is
  // really connected.
  EXPECT_EQ(journal.verified_address, server.address());
  platform::Send(winner.handle(), "open");
  EXPECT_EQ(peer.Read(4), "open");

  // The remaining checks need a proxy that asks for a password.
  if (!with_credentials) return;
  for (const char* password : {"wrong", ""}) {
    ProxySettings intruder = proxy.settings();
    intruder.password = password;
    EXPECT_FALSE(BackgroundRace(race, {server.address()}, nullptr, intruder).Winner());
    // The proxy must turn the client away before it connects to the server, so no connection may
    // be waiting there.
    EXPECT_FALSE(server.HasPending());
  }
}

INSTANTIATE_TEST_SUITE_P(, RealProxyHandshake, testing::Combine(testing::Values(kTunnel, kSocks), testing::Bool()));

}  // namespace
}  // namespace norq::test
