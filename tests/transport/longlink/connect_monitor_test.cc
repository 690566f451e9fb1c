#include <optional>
#include <set>

#include "transport/longlink/link_fixture.h"
#include "transport/longlink/long_link_connect_monitor.h"

namespace norq::transport {
namespace {

using ConnectIntervalTest = AppFixture;

TEST_F(ConnectIntervalTest, DependsOnTheStateAndForIdleStatesOnNetworkAndAccount) {
  const struct {
    const char* state;
    std::function<void()> enter;
    uint32_t for_task, automatic, spread, no_network, no_account, neither;
  } rows[] = {
      {"background", [] {}, 30, 300, 1, 300, 300, 300},
      {"just in front", [&] { SetForeground(true), Advance(59'999); }, 5, 15, 1, 15, 15, 15},
      {"a minute in front", [&] { Advance(1); }, 10, 30, 1, 30, 30, 30},
      {"nearly ten", [&] { Advance(539'999); }, 10, 30, 1, 30, 30, 30},
      {"long in front", [&] { Advance(1); }, 20, 240, 20, 1320, 780, 1320},
      {"inactive", [&] { BecomeInactive(); }, 300, 600, 20, 2400, 604'800, 604'800},
  };
  const auto interval = [&](ConnectKind kind, NetworkKind network, const char* user) {
    SetNetwork(network);
    host_.SetAccount({.username = user});
    return __Interval(kind, active_logic_);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    row.enter();
    EXPECT_EQ(interval(kConnectForTask, kNoNet, ""), row.for_task);
    EXPECT_EQ(interval(kConnectNetworkChange, kNoNet, ""), 0U);
    EXPECT_EQ(interval(kConnectAuto, kNoNet, "alice"), row.no_network);
    EXPECT_EQ(interval(kConnectAuto, kWifi, ""), row.no_account);
    EXPECT_EQ(interval(kConnectAuto, kNoNet, ""), row.neither);

    std::set<uint32_t> drawn;
    for (int i = 0; i < 1000; ++i) drawn.insert(interval(kConnectAuto, kWifi, "alice"));
    EXPECT_EQ(*drawn.begin(), row.automatic);
    EXPECT_EQ(*drawn.rbegin(), row.automatic + row.spread - 1);
  }
}

class ConnectMonitorTest : public LinkFixture {
 protected:
  ConnectMonitorTest() { monitor_.emplace(active_logic_, *link_, queue()); }
  ~ConnectMonitorTest() override {
    test::RunOn(queue(), [this] { monitor_.reset(); });
  }

  bool Call(bool (LongLinkConnectMonitor::*operation)()) {
    bool answer = false;
    test::RunOn(queue(), [&] { answer = std::invoke(operation, *monitor_); });
    return answer;
  }
  test::LinkPeer Accept() {
    test::LinkPeer peer(server_.Accept());
    EXPECT_TRUE(peer.AnswerHeartbeat() && Settle(peer));
    test::Drain(queue());
    return peer;
  }
  void Drop(test::LinkPeer peer) {
    peer.Close();
    AwaitFailure();
  }
  size_t Connects() const { return log_.Count("made interval connect"); }

  /// The next connect starts exactly then.
  test::LinkPeer ExpectConnectAfter(uint64_t milliseconds) {
    const size_t before = Connects();
    Advance(milliseconds - 1);
    EXPECT_EQ(Connects(), before);
    Advance(1);
    return Accept();
  }

  std::optional<LongLinkConnectMonitor> monitor_;
};

TEST_F(ConnectMonitorTest, ReconnectsAnIntervalAfterTheLastStartButNeverWithinHalfASecondOfTheLoss) {
  SetForeground(true);
  test::LinkPeer peer = Accept();
  Advance(4000);
  Drop(std::move(peer));
  peer = ExpectConnectAfter(11'000);

  Advance(16'000);
  Drop(std::move(peer));
  peer = ExpectConnectAfter(500);
  EXPECT_EQ(Connects(), 3U);
}

TEST_F(ConnectMonitorTest, AFailedConnectIsRetriedAndTheForegroundShortensTheWait) {
  const test::RefusingAddress refusing(server_.ip());
  UsePorts({refusing.port()});
  EXPECT_FALSE(Call(&LongLinkConnectMonitor::ConnectForTask));
  AwaitFailure();
  Advance(500);
  EXPECT_TRUE(log_.Contains("start auto connect after:299500"));

  UsePorts({server_.port()});
  SetForeground(true);
  ExpectConnectAfter(14'500);
}

TEST_F(ConnectMonitorTest, ATaskWaitsItsShorterIntervalAndANetworkChangeNone) {
  SetForeground(true);
  Drop(Accept());
  Advance(4999);
  EXPECT_FALSE(Call(&LongLinkConnectMonitor::ConnectForTask));
  EXPECT_EQ(Connects(), 1U);
  Advance(1);
  Call(&LongLinkConnectMonitor::ConnectForTask);
  test::LinkPeer peer = Accept();
  EXPECT_TRUE(Call(&LongLinkConnectMonitor::ConnectForTask));

  EXPECT_TRUE(Call(&LongLinkConnectMonitor::NetworkChange));
  EXPECT_TRUE(peer.AwaitClose());
  peer = Accept();
  EXPECT_EQ(Connects(), 3U);
}

}  // namespace
}  // namespace norq::transport
