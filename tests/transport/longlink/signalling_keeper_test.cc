#include "transport/longlink/signalling_keeper.h"

#include <atomic>

#include "support/udp_peer.h"
#include "transport/longlink/link_fixture.h"

namespace norq::transport {
namespace {

class SignallingKeeperTest : public LinkFixture {
 protected:
  SignallingKeeperTest() {
    keeper_.send_func_ = [this](const AutoBuffer&, const AutoBuffer&, uint32_t cmdid) {
      EXPECT_EQ(cmdid, test::kKeeperCmdId);
      ++packets_;
      return true;
    };
  }
  ~SignallingKeeperTest() override { SignallingKeeper::SetStrategy(5000, 20'000); }

  void Traffic() { keeper_.OnNetWorkDataChanged("test", 1, 0); }
  int PacketsWithin(uint64_t milliseconds) {
    const int before = packets_;
    Advance(milliseconds);
    return packets_ - before;
  }

  std::atomic<int> packets_ = 0;
  SignallingKeeper keeper_{*link_, queue(), false};
};

TEST_F(SignallingKeeperTest, SendsAfterEachQuietPeriodUntilTheKeepTimeIsOver) {
  Traffic();
  EXPECT_EQ(PacketsWithin(5000), 0);
  keeper_.Keep();
  EXPECT_EQ(packets_, 1);
  for (int i = 0; i < 3; ++i) {
    Traffic();
    EXPECT_EQ(PacketsWithin(4999), 0);
  }
  EXPECT_EQ(PacketsWithin(1), 1);

  keeper_.Keep();
  EXPECT_EQ(packets_, 2);
  Advance(20'000);
  Traffic();
  Advance(1);
  Traffic();
  EXPECT_EQ(PacketsWithin(4999), 1);
  Traffic();
  EXPECT_EQ(PacketsWithin(5000), 0);
}

TEST_F(SignallingKeeperTest, StopEndsKeepingWithOrWithoutAPendingTimeOut) {
  for (const bool armed : {false, true}) {
    keeper_.Keep();
    if (armed) Traffic();
    keeper_.Stop();
    Traffic();
    EXPECT_EQ(PacketsWithin(5000), 0);
  }
  EXPECT_EQ(packets_, 2);
}

TEST_F(SignallingKeeperTest, AStrategyWithAZeroIsRefusedWhole) {
  SignallingKeeper::SetStrategy(3000, 60'000);
  SignallingKeeper::SetStrategy(0, 30'000);
  SignallingKeeper::SetStrategy(1000, 0);
  EXPECT_EQ(log_.Count("wrong strategy"), 2U);

  keeper_.Keep();
  Advance(60'000);
  Traffic();
  EXPECT_EQ(PacketsWithin(2999), 0);
  EXPECT_EQ(PacketsWithin(1), 1);
}

TEST_F(SignallingKeeperTest, DatagramsFollowOneAnotherAndTheLinksServer) {
  const std::string datagram = test::Encode({test::kKeeperCmdId, 0});
  test::UdpPeer first(server_.ip(), server_.port());
  test::TcpListener other_server;
  test::UdpPeer second(other_server.ip(), other_server.port());
  const test::LinkPeer peer = Connect();

  SignallingKeeper keeper(*link_, queue(), true);
  test::RunOn(queue(), [&] { keeper.Keep(); });
  EXPECT_EQ(first.Receive(), datagram);
  ASSERT_TRUE(clock_.AwaitSleeper(5000));

  link_->Disconnect(kDisconnectReset);
  NetSource::SetLongLink({"ap.test"}, {other_server.port()}, other_server.ip());
  link_->StartConnect();
  test::LinkPeer other_peer(other_server.Accept());
  ASSERT_TRUE(other_peer.AnswerHeartbeat());
  Advance(5000);
  EXPECT_EQ(second.Receive(), datagram);
}

}  // namespace
}  // namespace norq::transport
