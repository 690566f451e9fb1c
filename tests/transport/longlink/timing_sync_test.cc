#include "transport/longlink/timing_sync.h"

#include <utility>

#include "transport/longlink/link_fixture.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

class TimingSyncTest : public AppFixture {
 protected:
  TimingSyncTest() { SetForeground(true); }

  int RequestsWithin(uint64_t milliseconds) {
    const int before = app_.Seen().sync_requests;
    Advance(milliseconds);
    return app_.Seen().sync_requests - before;
  }
  bool NextRequestIsAfter(uint64_t milliseconds) {
    return RequestsWithin(milliseconds - 1) == 0 && RequestsWithin(1) == 1;
  }

  TimingSync sync_{active_logic_};
};

TEST_F(TimingSyncTest, TheIntervalFollowsAccountActivityAndNetwork) {
  EXPECT_TRUE(NextRequestIsAfter(90'000));
  host_.SetAccount({});
  EXPECT_TRUE(NextRequestIsAfter(90'000));
  EXPECT_TRUE(NextRequestIsAfter(240'000));

  SetForeground(false);
  EXPECT_EQ(RequestsWithin(ActiveLogic::kInactiveTimeoutMs - 1), 1);
  Advance(1);
  EXPECT_TRUE(NextRequestIsAfter(600'000));

  SetNetwork(kNoNet);
  sync_.NetworkChange();
  EXPECT_EQ(RequestsWithin(1'800'000), 0);
  SetNetwork(kWifi);
  EXPECT_TRUE(NextRequestIsAfter(1'800'000));
}

TEST_F(TimingSyncTest, RestsFromAConnectToTheFirstDisconnect) {
  sync_.OnLongLinkStatuChanged(kLongLinkConnected);
  sync_.OnActiveChanged(true);
  sync_.NetworkChange();
  sync_.OnLongLinkStatuChanged(kLongLinkConnectFailed);
  EXPECT_EQ(RequestsWithin(10'000'000), 0);

  sync_.OnLongLinkStatuChanged(kLongLinkDisconnected);
  Advance(30'000);
  sync_.OnLongLinkStatuChanged(kLongLinkDisconnected);
  EXPECT_TRUE(NextRequestIsAfter(60'000));
}

TEST_F(TimingSyncTest, AConnectDuringARequestIsNotUndone) {
  static TimingSync* connecting = nullptr;
  connecting = &sync_;
  const auto original = std::exchange(RequestSync, [] { connecting->OnLongLinkStatuChanged(kLongLinkConnected); });
  Advance(90'000);
  RequestSync = original;
  EXPECT_EQ(RequestsWithin(10'000'000), 0);
}

}  // namespace
}  // namespace norq::transport
