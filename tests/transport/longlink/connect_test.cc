#include <atomic>
#include <future>
#include <stdexcept>

#include <gmock/gmock.h>

#include "transport/longlink/link_fixture.h"

namespace norq::transport {
namespace {

using test::LinkPeer;
using test::Outcome;
using testing::ElementsAre;
using testing::IsEmpty;

using LinkConnectTest = LinkFixture;

TEST_F(LinkConnectTest, ARunGoesThroughItsStatusesAndFillsTheProfile) {
  EXPECT_FALSE(Send(1, "too early"));
  const uint64_t began = CurrentTickMs();
  LinkPeer peer = Connect();
  bool started = true;
  EXPECT_TRUE(link_->StartConnect(&started));
  EXPECT_FALSE(started);

  Advance(700);
  link_->Disconnect(kDisconnectBetterAddress);
  EXPECT_TRUE(peer.AwaitClose());
  EXPECT_FALSE(Send(1, "too late"));
  EXPECT_EQ(AwaitFailure(), (Outcome{10, -10095}));
  EXPECT_THAT(Seen().statuses, ElementsAre(kLongLinkConnecting, kLongLinkConnected, kLongLinkDisconnected));
  EXPECT_THAT(Seen().reports, ElementsAre(Report{353, 0, 0, server_.port()}, Report{340, 10, -10095, server_.port()}));

  const ConnectProfile profile = link_->Profile();
  EXPECT_EQ(profile.start_tick, began);
  EXPECT_EQ(profile.end_tick, began + 700);
  EXPECT_EQ(profile.ip, server_.ip());
  EXPECT_EQ(profile.ip_type, IpSourceKind::DebugIP);
  EXPECT_NE(profile.local_port, 0);
  EXPECT_EQ(profile.end_error_kind, kEctUserCancel);

  peer = Connect();
  EXPECT_EQ(link_->Profile().previous_end_code, -10095);
  EXPECT_EQ(link_->Profile().end_tick, 0U);
  EXPECT_THAT(log_.Fatals(), IsEmpty());
}

TEST_F(LinkConnectTest, ReportsEachLoserAndThenTheWinner) {
  const test::SilentAddress silent(server_.ip());
  const test::RefusingAddress refusing(server_.ip());
  UsePorts({silent.port(), refusing.port(), server_.port()});
  link_->StartConnect();
  ASSERT_TRUE(clock_.AwaitSleeper(4000));
  Advance(4000);
  ASSERT_TRUE(Await([](const Events& seen) { return !seen.reports.empty(); }));
  ASSERT_TRUE(clock_.AwaitSleeper(4000));
  Advance(4000);

  ASSERT_TRUE(Await([](const Events& seen) { return seen.statuses.size() == 2; }));
  EXPECT_THAT(Seen().reports, ElementsAre(Report{78, 4, 10061, refusing.port()}, Report{530, 4, 10060, silent.port()},
                                          Report{353, 0, 0, server_.port()}));
  EXPECT_EQ(link_->Profile().index, 2);
  EXPECT_EQ(link_->Profile().tried_count, 3U);
}

TEST_F(LinkConnectTest, AFailedConnectSaysWhy) {
  const test::RefusingAddress refusing(server_.ip());
  UsePorts({refusing.port()});
  link_->StartConnect();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10087}));
  EXPECT_EQ(link_->Profile().connect_error, 10061);

  NetSource::ResetConfigurationForTest();
  link_->StartConnect();
  EXPECT_EQ(AwaitFailure(), (Outcome{3, -10606}));

  EXPECT_THAT(Seen().reports, ElementsAre(Report{78, 4, 10061, refusing.port()}, Report{340, 3, -10606, 0}));
  EXPECT_THAT(Seen().statuses,
              ElementsAre(kLongLinkConnecting, kLongLinkConnectFailed, kLongLinkConnecting, kLongLinkConnectFailed));
}

TEST_F(LinkConnectTest, ADisconnectEndsTheRaceWithoutAFailureReport) {
  const test::SilentAddress silent(server_.ip());
  UsePorts({silent.port()});
  link_->StartConnect();
  ASSERT_TRUE(log_.Await("complex.conn"));
  bool started = true;
  EXPECT_FALSE(link_->StartConnect(&started));
  EXPECT_FALSE(started);

  link_->Disconnect(kDisconnectReset);
  EXPECT_EQ(link_->ConnectStatus(), kLongLinkConnectFailed);
  EXPECT_THAT(Seen().failures, IsEmpty());
  EXPECT_THAT(Seen().reports, IsEmpty());
}

// The clock stands still, so a disconnect that the look-up missed would never return.
TEST_F(LinkConnectTest, ADisconnectEndsALookUpWhetherOrNotItHasBegun) {
  std::promise<void> release;
  const auto lookups = std::make_shared<std::atomic<int>>(0);
  test::TestEnvironment::Change([&](auto& world) {
    world.before_resolve = [lookups, released = release.get_future().share()](const auto&) {
      ++*lookups;
      released.wait();
    };
  });
  NetSource::SetLongLink({"stuck.test"}, {server_.port()}, "");
  link_->StartConnect();
  ASSERT_TRUE(test::Eventually([&] { return *lookups == 1; }));
  link_->Disconnect(kDisconnectReset);

  for (int round = 0; round < 50; ++round) {
    link_->StartConnect();
    link_->Disconnect(kDisconnectReset);
    ASSERT_EQ(link_->ConnectStatus(), kLongLinkConnectFailed);
  }

  test::TestEnvironment::Change([&](auto& world) { world.hosts["stuck.test"] = {server_.ip()}; });
  release.set_value();
  link_->StartConnect();
  EXPECT_TRUE(server_.Accept());
}

TEST_F(LinkConnectTest, AStartThatMeetsAnEndingRunIsNotLost) {
  std::promise<void> start_under_way;
  const std::shared_future<void> may_end = start_under_way.get_future();
  link_->OnNetworkReport = [may_end](int, ErrCmdType kind, int, const std::string&, uint16_t) {
    if (kind == kEctOK) return;
    may_end.wait();
    // Stretches the run's last moments; the test holds however long they are.
    std::ignore = test::Eventually([] { return false; }, std::chrono::milliseconds(20));
  };
  Connect().Close();
  EXPECT_TRUE(Await([](const Events& seen) { return !seen.failures.empty(); }));

  bool started = false;
  start_under_way.set_value();
  link_->StartConnect(&started);
  ASSERT_TRUE(started);
  EXPECT_TRUE(LinkPeer(server_.Accept()).AnswerHeartbeat());
}

TEST_F(LinkConnectTest, AnExceptionFailsTheRunWithoutBlamingTheAddressOrSpoilingTheNext) {
  const auto fail = [](auto&&...) { throw std::runtime_error("from the application"); };
  link_->OnSend = fail;
  LinkPeer peer = ConnectOnly();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10089}));
  EXPECT_EQ(link_->ConnectStatus(), kLongLinkDisconnected);
  EXPECT_THAT(Seen().reports, ElementsAre(Report{353, 0, 0, server_.port()}));

  link_->OnSend = nullptr;
  link_->OnNetworkReport = fail;
  peer = ConnectOnly();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10087}));
  EXPECT_EQ(link_->ConnectStatus(), kLongLinkConnectFailed);

  link_->OnNetworkReport = nullptr;
  peer = Connect();
}

TEST_F(LinkConnectTest, VerificationPassesOverAServerThatAnswersGarbage) {
  test::verify_on_connect = true;
  test::TcpListener impostor(server_.ip());
  UsePorts({impostor.port(), server_.port()});
  link_->StartConnect();
  LinkPeer bad(impostor.Accept());
  EXPECT_EQ(bad.ReadPacket(), (test::Packet{test::kHeartbeatCmdId, kNoopTaskId, "ping"}));
  bad.Send({.mark = test::PacketMark::kGarbage});
  ASSERT_TRUE(bad.AwaitClose());
  ASSERT_TRUE(clock_.AwaitSleeper(4000));
  Advance(4000);

  LinkPeer good(server_.Accept());
  const std::optional<test::Packet> request = good.ReadPacket();
  ASSERT_TRUE(request);
  EXPECT_EQ(link_->ConnectStatus(), kLongLinkConnecting);
  good.Answer(*request);
  ASSERT_TRUE(Await([](const Events& seen) { return seen.reports.size() == 2; }));
  EXPECT_THAT(Seen().reports, ElementsAre(Report{109, 4, 104, impostor.port()}, Report{353, 0, 0, server_.port()}));
}

TEST_F(LinkConnectTest, GoesThroughATunnelUnlessThereIsADebugAddress) {
  test::TcpListener proxy;
  host_.SetProxy({.type = ProxyType::kHttpTunnel, .host = "proxy.test", .port = proxy.port()});
  Connect().Close();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10090}));

  NetSource::SetLongLink({"ap.test"}, {server_.port()}, "");
  app_.Change([&](auto& script) { script.new_dns["ap.test"] = {server_.ip()}; });
  link_->StartConnect();
  EXPECT_EQ(AwaitFailure(), (Outcome{3, -10606}));
  EXPECT_TRUE(log_.Contains("dns proxy.test error"));

  test::TestEnvironment::Change([&](auto& world) { world.hosts["proxy.test"] = {proxy.ip()}; });
  link_->StartConnect();
  LinkPeer tunnel(proxy.Accept());
  EXPECT_THAT(tunnel.ReadUntil("\r\n\r\n"), testing::StartsWith("CONNECT " + server_.address().url_text()));
  tunnel.Write("HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_TRUE(tunnel.AnswerHeartbeat());
  EXPECT_EQ(link_->Profile().ip, server_.ip());
}

}  // namespace
}  // namespace norq::transport
