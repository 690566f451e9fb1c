#include <gmock/gmock.h>

#include "transport/longlink/link_fixture.h"

namespace norq::transport {
namespace {

using test::LinkPeer;
using test::Outcome;
using test::Packet;
using testing::ElementsAre;
using testing::IsEmpty;

class LinkHeartbeatTest : public LinkFixture {
 protected:
  /// Lets exactly the interval pass, and gives the packet that is sent then and not before.
  Packet ExpectHeartbeatAfter(LinkPeer& peer, uint64_t interval_ms) {
    EXPECT_TRUE(Settle(peer));
    const size_t sent = log_.Count("start noop");
    Advance(interval_ms - 1);
    EXPECT_TRUE(Settle(peer));
    EXPECT_EQ(log_.Count("start noop"), sent);
    Advance(1);
    return peer.ReadPacket().value_or(Packet{});
  }

  void ExpectTimeoutAfter(LinkPeer& peer, uint64_t timeout_ms) {
    ASSERT_TRUE(Settle(peer));
    Advance(timeout_ms - 1);
    ASSERT_TRUE(Settle(peer));
    Advance(1);
    EXPECT_EQ(AwaitFailure(), (Outcome{4, -10091}));
  }

  const Packet ping_{test::kHeartbeatCmdId, kNoopTaskId, "ping"};
  const Packet identify_{test::kIdentifyCmdId, kIdentifyTaskId, "identify"};
};

TEST_F(LinkHeartbeatTest, FollowsTheLastWriteByTheIntervalThatTheHooksGive) {
  LinkPeer peer = Connect();
  Advance(15'000);
  ASSERT_TRUE(Send(1, "traffic"));
  EXPECT_EQ(peer.ReadRequest().taskid, 1U);
  ASSERT_TRUE(Settle(peer));

  longlink_heartbeat_interval_ms = 0;
  for (const uint64_t interval : {20'000, 210'000}) {
    EXPECT_EQ(ExpectHeartbeatAfter(peer, interval), ping_);
    peer.Answer(ping_);
  }
  ASSERT_TRUE(Settle(peer));
  EXPECT_EQ(test::heartbeat_replies_taken, 3);
  EXPECT_THAT(Seen().packets, IsEmpty());
  EXPECT_EQ(app_.Seen().identify_queries, 1);
  EXPECT_THAT(log_.Fatals(), IsEmpty());
}

TEST_F(LinkHeartbeatTest, AnIntervalBeyondTheAlarmsRangeDoesNotWrapAround) {
  longlink_heartbeat_interval_ms = 3'000'000'000;
  LinkPeer peer = Connect();
  Advance(1'000'000);
  ASSERT_TRUE(Settle(peer));
  EXPECT_EQ(log_.Count("start noop"), 1U);
}

TEST_F(LinkHeartbeatTest, AMissingReplyEndsTheLinkAndSoonerAfterALateInterval) {
  for (const auto& [slept_ms, timeout_ms] : {std::pair{899'999, 8000}, std::pair{900'000, 5000}}) {
    LinkPeer peer = Connect();
    Advance(slept_ms);
    EXPECT_EQ(peer.ReadPacket(), ping_);
    ExpectTimeoutAfter(peer, timeout_ms);
  }
}

TEST_F(LinkHeartbeatTest, FurtherHeartbeatsDoNotPutTheTimeOutOff) {
  longlink_heartbeat_interval_ms = 3000;
  LinkPeer peer = ConnectOnly();
  EXPECT_EQ(peer.ReadPacket(), ping_);
  EXPECT_EQ(ExpectHeartbeatAfter(peer, 3000), ping_);
  EXPECT_EQ(ExpectHeartbeatAfter(peer, 3000), ping_);
  ExpectTimeoutAfter(peer, 2000);
}

TEST_F(LinkHeartbeatTest, IdentifyRequestsReplaceHeartbeatsUntilOneIsAcceptedOnEachConnection) {
  app_.Change([](auto& script) { script.identify_mode = kIdentifyLater; });
  LinkPeer peer = Connect();
  for (const bool accept : {false, true}) {
    app_.Change([&](auto& script) {
      script.identify_mode = kIdentifyNow;
      script.accept_identify = accept;
    });
    EXPECT_EQ(ExpectHeartbeatAfter(peer, 20'000), identify_);
    peer.Answer(identify_, "proof");
    ASSERT_TRUE(Settle(peer));
  }
  EXPECT_EQ(ExpectHeartbeatAfter(peer, 20'000), ping_);
  EXPECT_THAT(app_.Seen().identify_replies, ElementsAre(std::pair{"proof", "hash"}, std::pair{"proof", "hash"}));
  EXPECT_THAT(Seen().reports, ElementsAre(Report{353, 0, 0, server_.port()}, Report{310, 0, 0, server_.port()}));
  EXPECT_THAT(Seen().packets, IsEmpty());
  peer.Close();
  AwaitFailure();

  peer = ConnectOnly();
  EXPECT_EQ(peer.ReadPacket(), identify_);
  ExpectTimeoutAfter(peer, 8000);
}

TEST_F(LinkHeartbeatTest, ALearnerIsHeardOnlyWhileTheHooksFixNoInterval) {
  BecomeInactive();
  auto owned = std::make_unique<SmartHeartbeat>(active_logic_, SpecialINI(host_.dir() / "heartbeat.ini"));
  const SmartHeartbeat& learner = *owned;
  MakeLink(std::move(owned));
  Connect().Close();
  AwaitFailure();
  EXPECT_EQ(learner.record().net_detail_, "");
  EXPECT_THAT(link_->Profile().heartbeat_records, IsEmpty());

  longlink_heartbeat_interval_ms = 0;
  LinkPeer peer = Connect();
  // An interval is chosen when a heartbeat goes out, so the fifth reply shows in the wait after the sixth.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ExpectHeartbeatAfter(peer, 210'000), ping_);
    peer.Answer(ping_);
  }
  EXPECT_EQ(ExpectHeartbeatAfter(peer, 270'000), ping_);
  ExpectTimeoutAfter(peer, 8000);

  EXPECT_EQ(learner.record().fail_heart_count_, 1U);
  const std::vector<HeartbeatRecord> records = link_->Profile().heartbeat_records;
  ASSERT_EQ(records.size(), 7U);
  EXPECT_TRUE(records[5].success);
  EXPECT_FALSE(records[6].success);
  EXPECT_EQ(records[6].interval, 270'000U);
  EXPECT_EQ(records[6].cost, 8000U);
}

}  // namespace
}  // namespace norq::transport
