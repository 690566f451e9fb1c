/*
 * Drives one long-link probe by hand against a loopback listener and checks the state it is in
 * after each round of select. Step does such a round, and Exchange uses it to bring a probe to
 * where the peer has read its request, so that a test only has to vary what the peer does next.
 * Tests of special addresses and of a process without descriptors build their own probe.
 */
#include "transport/health/long_link_speed_test_item.h"

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/socket/socket_select.h"
#include "support/log_capture.h"
#include "transport/support/link_peer.h"
#include "transport/task_record.h"

namespace norq::transport {
namespace {

using namespace std::string_literals;

constexpr uint32_t kOutOfBandCmdId = 72;

ProbeState Step(LongLinkSpeedTestItem& probe) {
  SelectBreaker breaker;
  SocketSelect select(breaker);
  probe.HandleSetFD(select);
  EXPECT_GT(select.Select(std::chrono::milliseconds(test::kPatience).count()), 0);
  probe.HandleFDISSet(select);
  return probe.State();
}

/// A probe whose request the peer has read.
struct Exchange {
  // One Step has to both finish the connect and send the request, or ReadPacket would find nothing
  // to read.
  Exchange() {
    EXPECT_EQ(Step(probe), kProbeAwaitingReply);
    request = peer.ReadPacket().value();
  }

  // The order counts: the probe needs the listener's port, and Accept needs the connect that the
  // probe's constructor begins.
  test::TcpListener server;
  LongLinkSpeedTestItem probe{server.ip(), server.port()};
  test::LinkPeer peer{server.Accept()};
  test::Packet request;
};

TEST(LongLinkSpeedTestItemTest, SucceedsOnTheHeartbeatReplyHoweverItArrives) {
  Exchange exchange;
  EXPECT_EQ(exchange.request.cmdid, test::kHeartbeatCmdId);
  EXPECT_EQ(exchange.request.taskid, kNoopTaskId);

  const std::string reply = test::Encode({test::kHeartbeatCmdId, kNoopTaskId, std::string(5000, 'x')});
  // Five bytes are no whole packet, so the probe has to keep them. The rest may take several
  // reads, hence the loop, which HasFailure ends if a Step goes wrong.
  exchange.peer.Write(reply.substr(0, 5));
  EXPECT_EQ(Step(exchange.probe), kProbeAwaitingReply);
  exchange.peer.Write(reply.substr(5));
  while (Step(exchange.probe) == kProbeAwaitingReply && !HasFailure()) continue;
  EXPECT_EQ(exchange.probe.State(), kProbeSucceeded);

  exchange.probe.Close();
  EXPECT_TRUE(exchange.peer.AwaitClose());
}

TEST(LongLinkSpeedTestItemTest, FailsOnAnyOtherAnswer) {
  // In the third body, 16 filler bytes precede 00 00 01 02, which is 258 in network order, and FF
  // 00 00 00, which is 4278190080 if read as unsigned. A body of 19 bytes ends one short of the
  // first number's end, and both are logged as 0.
  const struct {
    test::Packet answer;
    std::vector<ProbeState> states;
    const char* logged;
  } cases[] = {
      {{test::kPushCmdId, 0, "push"}, {kProbeFailed}, "false"},
      {{test::kHeartbeatCmdId, kNoopTaskId, "", test::PacketMark::kGarbage}, {kProbeFailed}, "longlink_unpack false"},
      {{kOutOfBandCmdId, 0, std::string(16, '.') + "\0\0\1\2\xFF\0\0\0"s},
       {kProbeOutOfBand, kProbeFailed},
       "out of band,nType:258, nTime:4278190080"},
      {{kOutOfBandCmdId, 0, std::string(19, '.')}, {kProbeOutOfBand, kProbeFailed}, "out of band,nType:0, nTime:0"},
      {{kOutOfBandCmdId, 0, ""}, {kProbeOutOfBand, kProbeFailed}, "out of band,nType:0, nTime:0"},
  };
  for (const auto& [answer, states, logged] : cases) {
    SCOPED_TRACE(logged);
    Exchange exchange;
    const test::LogCapture log;
    exchange.peer.Send(answer);
    for (const ProbeState state : states) EXPECT_EQ(Step(exchange.probe), state);
    EXPECT_TRUE(log.Contains(logged));
  }
}

TEST(LongLinkSpeedTestItemTest, FailsWithItsConnection) {
  for (const auto end : {&test::TcpPeer::Close, &test::TcpPeer::Reset}) {
    Exchange exchange;
    (exchange.peer.*end)();
    EXPECT_EQ(Step(exchange.probe), kProbeFailed);
  }

  const test::RefusingAddress refusing;
  for (const std::string& ip : {refusing.ip(), "no address"s}) {
    LongLinkSpeedTestItem probe(ip, refusing.port());
    EXPECT_EQ(Step(probe), kProbeFailed) << ip;
  }
}

TEST(LongLinkSpeedTestItemTest, ReachesAnIpv6Address) {
  const test::TcpListener server;
  LongLinkSpeedTestItem probe("::ffff:" + server.ip(), server.port());
  if (probe.Finished()) GTEST_SKIP() << "this machine has no IPv6 sockets";
  EXPECT_EQ(Step(probe), kProbeAwaitingReply);
}

TEST(LongLinkSpeedTestItemTest, FailsAtOnceWithoutASocket) {
  // Only the soft limit drops to 0, so that it can be raised again. That happens before the
  // expectation, since the limit holds for the whole process.
  rlimit usual{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
  const rlimit none{0, usual.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const LongLinkSpeedTestItem probe("127.0.0.2", 80);
  setrlimit(RLIMIT_NOFILE, &usual);

  EXPECT_EQ(probe.State(), kProbeFailed);
}

}  // namespace
}  // namespace norq::transport
