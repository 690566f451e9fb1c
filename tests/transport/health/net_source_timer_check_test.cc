/*
 * Tests the periodic check that, while the long link's last connection was to a backup address,
 * probes an address resolved for the host and reports when that answers. The fixture runs a real
 * link and check on their own queue, with two loopback listeners as the backup and the better
 * address. A test connects the link once, changes what the host resolves to, and moves the manual
 * clock by an interval to start a probe, whose far end it then plays. Further tests cover how a
 * probe ends by time-out, cancel, inactivity or destruction, and that random draws leave the
 * host's sequence alone.
 */
#include "transport/health/net_source_timer_check.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "queue/message_queue_creater.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "transport/address/net_source.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/long_link_connect_monitor.h"
#include "transport/support/fake_host.h"
#include "transport/support/link_peer.h"
#include "transport/support/recording_callback.h"

namespace norq::transport {
namespace {

constexpr char kHost[] = "ap.test";
constexpr char kProbeStarted[] = "current host:ap.test";

class NetSourceTimerCheckTest : public testing::Test {
 protected:
  NetSourceTimerCheckTest() {
    NetSource::ResetConfigurationForTest();
    // With nothing resolved yet, the backup is the only address the link can connect to.
    NetSource::SetLongLink({kHost}, {backup_.port()}, "");
    NetSource::SetBackupIPs(kHost, {backup_.ip()});
    SetForeground(true);
    MakeCheck();
  }
  ~NetSourceTimerCheckTest() override { NetSource::ResetConfigurationForTest(); }

  void MakeCheck() {
    check_ = std::make_unique<NetSourceTimerCheck>(&source_, activity_, link_, queue_);
    check_->fun_time_check_suc_ = [this] { ++successes_; };
    test::Drain(queue_);
  }

  /// Gives the link the profile of a connection. The check reads nothing else of it, and a link that is down again
  /// sends no heartbeats while the clock jumps.
  void ConnectOnce() {
    // The link may only be touched on its queue, so the test thread posts there and polls for the
    // result. A failed assertion leaves just this helper, not the test that called it.
    test::RunOn(queue_, [this] { link_.StartConnect(); });
    ASSERT_TRUE(test::Eventually([this] { return link_.ConnectStatus() == kLongLinkConnected; }));
    test::RunOn(queue_, [this] { link_.Disconnect(1); });
    test::Drain(queue_);
  }

  void ResolveTo(const std::vector<std::string>& ips) {
    callback_.Change([&](auto& script) { script.new_dns[kHost] = ips; });
  }

  void SetForeground(bool foreground) {
    activity_.OnForeground(foreground);
    // The shared queue goes first, so that whatever its work posts to the check's queue is drained
    // as well.
    test::Drain(MessageQueue::SharedMessageQueue());
    test::Drain(queue_);
  }

  void Pass(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(MessageQueue::SharedMessageQueue());
    test::Drain(queue_);
  }
  void PassInterval() { Pass(NetSourceTimerCheck::kCheckIntervalMs); }

  void AwaitProbeEnd() {
    ASSERT_TRUE(test::Eventually([this] { return !check_->IsProbing(); }));
  }

  /// The far end of a probe that has sent its request.
  test::LinkPeer AcceptProbe() {
    test::LinkPeer peer(better_.Accept());
    EXPECT_EQ(peer.ReadPacket().value().cmdid, test::kHeartbeatCmdId);
    return peer;
  }

  // Connecting has to come before resolving. The other way round, the link would already be on the
  // better address, and there would be nothing to probe for.
  test::LinkPeer StartProbe() {
    ConnectOnce();
    ResolveTo({better_.ip()});
    PassInterval();
    return AcceptProbe();
  }

  void Answer(test::LinkPeer peer) {
    // Comparing with the count from before lets a test answer several probes, and also shows that
    // one answer is reported once.
    const int before = successes_;
    peer.Send({test::kHeartbeatCmdId, kNoopTaskId, ""});
    EXPECT_TRUE(test::Eventually([&] { return successes_ == before + 1; }));
  }

  test::ManualClock clock_;
  test::LogCapture log_;
  test::FakeHost host_;
  test::RecordingCallback callback_;
  test::TcpListener backup_;
  // Both listeners share a port because the host is configured with a single one, so only the
  // address tells them apart.
  test::TcpListener better_{test::UniqueLoopbackIp(), backup_.port()};
  MessageQueue::MessageQueueCreater queue_owner_{true, "test"};
  const MessageQueue::QueueId_t queue_ = queue_owner_.GetMessageQueue();
  ActiveLogic activity_;
  NetSource source_{activity_};
  LongLink link_{queue_, source_};
  std::atomic<int> successes_{0};
  /// On the heap, so that the address sanitizer sees a worker that outlives it.
  std::unique_ptr<NetSourceTimerCheck> check_;
};

TEST_F(NetSourceTimerCheckTest, AnsweredProbeLiftsTheBanAndIsReported) {
  ConnectOnce();
  ResolveTo({better_.ip()});
  // The failures lie 20 seconds apart so that each counts towards the ban. Together they use up
  // 60'000 ms of the check's interval.
  for (int i = 0; i < 3; ++i) {
    source_.ReportLongIP(false, better_.ip(), better_.port());
    Pass(20'000);
  }
  const auto first_candidate = [this] {
    ResolverPair resolvers;
    std::vector<IpPortEntry> items;
    source_.GetLongLinkItems(items, resolvers);
    return items.at(0).ip;
  };
  ASSERT_EQ(first_candidate(), backup_.ip());

  // The 60'000 ms already passed plus this make one millisecond less than the interval, so the
  // next one must start the probe.
  Pass(NetSourceTimerCheck::kCheckIntervalMs - 60'001);
  EXPECT_FALSE(log_.Contains(kProbeStarted));
  Pass(1);
  Answer(AcceptProbe());
  EXPECT_EQ(first_candidate(), better_.ip());
}

TEST_F(NetSourceTimerCheckTest, NoDrawOfTheTransportMovesTheHostsRandomSequence) {
  const std::vector<std::string> three = {"127.1.0.1", "127.1.0.2", "127.1.0.3"};
  const auto candidates = [this] {
    ResolverPair resolvers;
    std::vector<IpPortEntry> items;
    source_.GetLongLinkItems(items, resolvers);
    return items.size();
  };
  const struct {
    const char* draw;
    std::function<void()> run;
  } rows[] = {
      {"the probe's address", [&] { Answer(StartProbe()); }},
      {"the spread of a reconnect",
       [&] {
         clock_.Advance(600'000);  // Long enough in the foreground for a spread.
         EXPECT_GE(__Interval(kConnectAuto, activity_), 240U);
       }},
      {"the order of backups",
       [&] {
         ResolveTo({});
         NetSource::SetBackupIPs(kHost, three);
         EXPECT_EQ(candidates(), three.size());
       }},
      {"the ranking",
       [&] {
         ResolveTo(three);
         EXPECT_GE(candidates(), three.size());
       }},
  };
  for (const auto& [draw, run] : rows) {
    SCOPED_TRACE(draw);
    // The first number after the seed is noted, and the seed is set again. If the code under test
    // called rand even once, the host would get the second number instead. The rows share one
    // fixture, so each starts from what the previous one left.
    std::srand(1);
    const int hosts_next = std::rand();
    std::srand(1);
    run();
    EXPECT_EQ(std::rand(), hosts_next);
  }
}

TEST_F(NetSourceTimerCheckTest, LinkOnAResolvedOrDebugAddressIsLeftAlone) {
  // No connection has been made yet, which is a further case in which the check must stay quiet.
  PassInterval();
  ResolveTo({backup_.ip()});
  ConnectOnce();
  PassInterval();
  NetSource::SetDebugIP(kHost, backup_.ip());
  ConnectOnce();
  PassInterval();

  EXPECT_FALSE(log_.Contains("current host:"));
}

TEST_F(NetSourceTimerCheckTest, NothingIsProbedWithoutAnotherAddressOrAPort) {
  ConnectOnce();
  // Without ports, a probe that gets as far as choosing an address says so.
  NetSource::SetLongLink({kHost}, {}, "");
  // The log is not cleared between the rows, so the counts are running totals. In the second row
  // the link's own address is among the resolved ones, which ends the probe before it chooses an
  // address.
  const std::pair<std::vector<std::string>, size_t> cases[] = {
      {{}, 0}, {{better_.ip(), backup_.ip()}, 0}, {{better_.ip()}, 1}};
  for (const auto& [ips, complaints] : cases) {
    ResolveTo(ips);
    PassInterval();
    AwaitProbeEnd();
    EXPECT_EQ(log_.Count("get ports empty!"), complaints);
  }
  // The start is logged in all three rows, also where no address is worth a connect.
  EXPECT_EQ(log_.Count(kProbeStarted), 3u);
}

TEST_F(NetSourceTimerCheckTest, UnansweredProbeTimesOut) {
  test::LinkPeer peer = StartProbe();
  // Were the clock moved before the worker sleeps on it, the wait would begin at the later time
  // and never run out.
  ASSERT_TRUE(clock_.AwaitSleeper(NetSourceTimerCheck::kProbeWaitMs));
  clock_.Advance(NetSourceTimerCheck::kProbeWaitMs);

  EXPECT_TRUE(peer.AwaitClose());
  AwaitProbeEnd();
  EXPECT_TRUE(log_.Contains("time out"));
  EXPECT_EQ(successes_, 0);
}

TEST_F(NetSourceTimerCheckTest, CancelEndsTheProbeButNotTheNextOne) {
  test::LinkPeer peer = StartProbe();
  check_->CancelConnect();
  EXPECT_TRUE(peer.AwaitClose());
  AwaitProbeEnd();
  EXPECT_EQ(successes_, 0);

  // The cancel must not stick to the check: the next interval probes again, without a new
  // connection of the link.
  PassInterval();
  Answer(AcceptProbe());
}

TEST_F(NetSourceTimerCheckTest, ChecksPauseWhileTheApplicationIsInactive) {
  test::LinkPeer peer = StartProbe();
  activity_.ActiveChanged(false);
  EXPECT_TRUE(peer.AwaitClose());
  PassInterval();
  EXPECT_EQ(log_.Count(kProbeStarted), 1u);

  // Becoming active twice must not set up two timers. A second one would survive the pause below
  // and start a third probe.
  activity_.ActiveChanged(true);
  activity_.ActiveChanged(true);
  test::Drain(queue_);
  PassInterval();
  Answer(AcceptProbe());

  activity_.ActiveChanged(false);
  test::Drain(queue_);
  PassInterval();
  EXPECT_EQ(log_.Count(kProbeStarted), 2u);
}

// The worker's last line is written before the destructor returns. A destructor that returned without waiting for its
// worker would lose that race in some of the rounds, and leave the worker to read the freed object.
constexpr size_t kDestructionRounds = 10;

TEST_F(NetSourceTimerCheckTest, DestructionEndsAWaitingProbe) {
  ConnectOnce();
  ResolveTo({better_.ip()});
  for (size_t round = 1; round <= kDestructionRounds; ++round) {
    if (!check_) MakeCheck();
    PassInterval();
    test::LinkPeer peer = AcceptProbe();
    // The clock stands still between the accept and this, so it is the destructor that ends the
    // probe and not the time-out.
    test::RunOn(queue_, [this] { check_.reset(); });

    EXPECT_EQ(log_.Count("FD_ISSET(pipe_[0], &readfd)"), round);
    EXPECT_TRUE(peer.AwaitClose());
  }
}

TEST_F(NetSourceTimerCheckTest, DestructionEndsAStuckLookUp) {
  ConnectOnce();
  // Never fulfilled: when the test returns, the promise is destroyed, which makes the future ready
  // and lets the stuck look-ups go. They may outlast the other locals, so they share ownership of
  // the counter.
  std::promise<void> release;
  const auto stuck = std::make_shared<std::atomic<size_t>>(0);
  test::TestEnvironment::Change([&](auto& world) {
    world.before_resolve = [stuck, released = release.get_future().share()](const auto&) {
      ++*stuck;
      released.wait();
    };
  });
  for (size_t round = 1; round <= kDestructionRounds; ++round) {
    if (!check_) MakeCheck();
    PassInterval();
    ASSERT_TRUE(test::Eventually([&] { return stuck->load() == round; }));

    // The look-up is still blocked here, so the destructor must give up on it rather than wait for
    // its answer.
    check_.reset();
    EXPECT_EQ(log_.Count("dns get ip status:2 host:ap.test"), round);
  }
}

}  // namespace
}  // namespace norq::transport
