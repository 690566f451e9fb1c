/*
 * Runs the active check over a long-link and a short-link list and follows it through the lines it
 * logs. Time comes from a manual clock, so a test first waits until the check sleeps and only then
 * advances the clock. A check can start only between a create and a destroy event, and only while
 * no other one runs.
 */
#include "netdiag/active_check.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/base_event.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"

namespace norq::netdiag {
namespace {

constexpr int kMode = 7;
constexpr int kNoLimit = std::numeric_limits<int>::max();

CheckAddress At(const test::BoundSocket& socket) { return {socket.ip(), socket.port()}; }

std::string TextOf(const test::BoundSocket& socket) {
  return "ip:" + socket.ip() + ", port:" + std::to_string(socket.port());
}

class ActiveCheckTest : public testing::Test {
 protected:
  ActiveCheckTest() { baseevent::NotifyCreate(); }
  // The destroy event is sent in the destructor's body, while the clock, the log and the peers
  // still exist as members.
  ~ActiveCheckTest() override { baseevent::NotifyDestroy(); }

  test::ManualClock clock_;
  test::LogCapture log_;
  test::TcpListener listening_;
  test::SilentAddress silent_;
};

TEST_F(ActiveCheckTest, LogsTheOutcomeAndTimeOfEachAddress) {
  const test::RefusingAddress refusing;
  ASSERT_TRUE(StartActiveCheck({{"ap", {At(silent_), At(refusing), {"no address", 80}}}}, {{"web", {At(listening_)}}},
                               kMode, kNoLimit));
  // An advance before the check sleeps would not count towards its wait, and the check would then
  // sleep on.
  ASSERT_TRUE(clock_.AwaitSleeper(kConnectTimeoutMs));
  clock_.Advance(kConnectTimeoutMs);
  // Three addresses of "ap" and one of "web" make four, and the malformed one counts as tried too.
  // Only the silent address uses up clock time, hence the total of 5000.
  ASSERT_TRUE(log_.Await("active check end, complete:true, tried:4, reachable:1, cost:5000"));

  const auto timed_out = log_.Lines("longlink host:ap, " + TextOf(silent_) + " unreachable, error:10060");
  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_TRUE(timed_out[0].text.ends_with("cost:5000"));
  // 10061 is Winsock's number for a refused connection, as 10060 above is for a timeout.
  EXPECT_TRUE(log_.Contains("longlink host:ap, " + TextOf(refusing) + " unreachable, error:10061"));
  EXPECT_TRUE(log_.Contains("shortlink host:web, " + TextOf(listening_) + " reachable, cost:0"));
  EXPECT_TRUE(listening_.Accept().AwaitClose());
}

TEST_F(ActiveCheckTest, RunsAloneAndForNoLongerThanItsTimeOut) {
  const CheckTargets reachable = {{"ap", {At(listening_)}}};
  ASSERT_TRUE(StartActiveCheck({{"ap", {At(silent_)}}}, reachable, kMode, 300));
  // The sleep is cut to the 300 ms of the whole check, which is less than the connect timeout.
  ASSERT_TRUE(clock_.AwaitSleeper(300));
  EXPECT_FALSE(StartActiveCheck(reachable, {}, kMode, kNoLimit));

  clock_.Advance(300);
  ASSERT_TRUE(log_.Await("active check end, complete:false, tried:1, reachable:0"));
  // The listener comes after the silent address, and the time was up before its turn.
  EXPECT_FALSE(listening_.HasPending());
  // The end line may appear shortly before the next check is allowed, hence the retries.
  EXPECT_TRUE(test::Eventually([&] { return StartActiveCheck(reachable, {}, kMode, kNoLimit); }));
  EXPECT_TRUE(listening_.Accept());
}

TEST_F(ActiveCheckTest, DestroyEventEndsTheCheckAndAllowsNoneUntilTheCreateEvent) {
  const CheckTargets reachable = {{"ap", {At(listening_)}}};
  ASSERT_TRUE(StartActiveCheck({{"ap", {At(silent_)}}}, reachable, kMode, kNoLimit));
  ASSERT_TRUE(clock_.AwaitSleeper(kConnectTimeoutMs));

  // The clock never moves in this test, so the event itself must break off the wait. The end line
  // is expected as soon as the call returns, and the interrupted address does not count as tried.
  baseevent::NotifyDestroy();
  EXPECT_TRUE(log_.Contains("active check end, complete:false, tried:0"));
  EXPECT_FALSE(StartActiveCheck(reachable, {}, kMode, kNoLimit));
  EXPECT_FALSE(listening_.HasPending());

  baseevent::NotifyCreate();
  EXPECT_TRUE(StartActiveCheck(reachable, {}, kMode, kNoLimit));
  EXPECT_TRUE(listening_.Accept());
}

}  // namespace
}  // namespace norq::netdiag
