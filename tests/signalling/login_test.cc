#include <algorithm>
#include <atomic>
#include <climits>
#include <string>

#include "queue/message_queue.h"
#include "signalling/service_fixture.h"
#include "transport/link_packer_hooks.h"
#include "transport/transport_logic.h"

namespace norq::test {
namespace {

namespace ap = vantry::protocol::ap;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t kRetryDelayMs = 2000;

class LoginTest : public ServiceFixture {
 protected:
  void AwaitRetryTimer(size_t nth) {
    ASSERT_TRUE(RunUntil([&] { return log_->Count("login again delay") == nth; }));
  }

  void Pass(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    Drain(MessageQueue::SharedMessageQueue());
    // The question waits for the transport's queue. Else many steps could pass within one message, which is then
    // reported as hung.
    transport::HasTask(0);
  }

  void AwaitLogins(size_t count) {
    ASSERT_TRUE(RunUntil([&] { return ap_->LoginCount() == count; }));
    host_.events.clear();
  }

  /// The link comes up, and nothing logs in on it until the host does.
  void ExpectNoLoginUntilTheHosts() {
    ap_->SetScript(nullptr);
    const size_t logins = ap_->LoginCount();
    Pass(kRetryDelayMs);
    Reconnect();
    EXPECT_THAT(Until("status 2"), ElementsAre("status 1", "status 2"));
    EXPECT_THAT(Settle(), IsEmpty());
    EXPECT_EQ(ap_->LoginCount(), logins);
    EXPECT_FALSE(client().isConnected());
    LogIn();
    EXPECT_TRUE(client().isConnected());
  }
};

TEST_F(LoginTest, AFailureAtTheLbsComesWithoutAnAccount) {
  const LbsServer useless({"udp://x:1"});
  service().setLBSDebugAddr(useless.ip());
  service().setApDebugHost(ap_->ip(), ap_->port());
  StartLogin();
  EXPECT_THAT(Until("login alice null -1/-1"), ElementsAre("login alice null -1/-1"));
  EXPECT_EQ(host_.last_result.msg, "No available server list");

  configure_.signSecret = "wrong";
  Create();
  StartLogin();
  EXPECT_THAT(Until("login alice null 8/401"), ElementsAre("login alice null 8/401"));
  EXPECT_EQ(host_.last_result.msg, "bad signature");
}

TEST_F(LoginTest, FallsBackOnTheCacheOfAnEarlierRunAndOnTheBuiltInAddresses) {
  const LbsServer built_in({ap_->url()}, {}, built_in_ip_);
  service().setLBSDebugAddr("unknown.test");
  LogIn();
  Create();
  LogIn();
  Create();
  service().setLBSDebugAddr("unknown.test");
  LogIn();
  EXPECT_EQ(built_in.RequestCount(), 1);
  EXPECT_EQ(lbs_.RequestCount(), 2);
}

TEST_F(LoginTest, ALbsAddressWithAPortIsWarnedOfAndLookedUpWhole) {
  const LbsServer built_in({ap_->url()}, {}, built_in_ip_);
  for (const std::string address : {"::1", "fe80::1:10100", "127.0.0.1", "lbs.test:", "[::1]", "lbs.test:1x"}) {
    service().setLBSDebugAddr(address);
  }
  EXPECT_EQ(log_->Count("takes no port"), 0);
  const std::string with_port = lbs_.ip() + ":" + std::to_string(lbs_.port());
  for (const std::string address : {"[::1]:10100", "lbs.test:0", with_port.c_str()}) {
    service().setLBSDebugAddr(address);
  }
  EXPECT_EQ(log_->Count("takes no port"), 3);
  EXPECT_EQ(log_->Count(with_port + "): the LBS address takes no port"), 1);

  LogIn();
  EXPECT_TRUE(log_->Contains("async_resolve, host=" + with_port + ","));
  EXPECT_EQ(lbs_.RequestCount(), 0);
  EXPECT_EQ(built_in.RequestCount(), 1);
}

TEST_F(LoginTest, ADebugHostReplacesTheList) {
  const AccessPoint debug;
  service().setApDebugHost(debug.ip(), debug.port());
  LogIn();
  EXPECT_EQ(debug.LoginCount(), 1);
  EXPECT_EQ(ap_->AcceptedCount(), 0);
}

TEST_F(LoginTest, IsRetriedTenTimesTwoSecondsApart) {
  LogIn();
  Refuse(kLoginUri, 403);
  StartLogin();
  AwaitRetryTimer(1);
  Pass(kRetryDelayMs - 1);
  EXPECT_THAT(Settle(), IsEmpty());
  EXPECT_EQ(ap_->LoginCount(), 2);
  Pass(1);
  for (size_t retry = 2; retry <= 10; ++retry) {
    AwaitRetryTimer(retry);
    Pass(kRetryDelayMs);
  }
  EXPECT_THAT(Until("login alice 8/403"), ElementsAre("loggedOut", "login alice 8/403"));
  EXPECT_EQ(ap_->LoginCount(), 12);
  EXPECT_EQ(lbs_.RequestCount(), 1);

  // Only a success starts the count again.
  StartLogin();
  EXPECT_THAT(Until("login alice 8/403"), ElementsAre("loggedOut", "login alice 8/403"));
  ap_->SetScript(nullptr);
  LogIn();
  Refuse(kLoginUri, 403);
  StartLogin();
  AwaitRetryTimer(11);
}

TEST_F(LoginTest, AnAnswerThatDoesNotDecodeIsRetried) {
  Refuse(kLoginUri, 0);
  StartLogin();
  AwaitRetryTimer(1);
  EXPECT_FALSE(client().isConnected());
  ap_->SetScript(nullptr);
  Pass(kRetryDelayMs);
  Until("login alice 0/0");
}

TEST_F(LoginTest, LogsInAgainAfterTheLinkBreaks) {
  LogIn();
  Settle();
  Pass(15'000);
  Ignore(kMessageUri);
  Send("in flight");
  ASSERT_TRUE(Eventually([&] { return ap_->MessageCount() == 2; }));
  ap_->ResetAll();
  EXPECT_THAT(Until("end 4/10054"), ElementsAre("end 4/10054"));
  ASSERT_TRUE(log_->Await("after:500, seq"));
  Pass(500);
  EXPECT_THAT(Until("loggedIn alice again"), ElementsAre("status 1", "status 2", "loggedIn alice again"));
}

TEST_F(LoginTest, TenFailedConnectsGiveTheAccountUp) {
  LogIn();
  ap_.reset();
  host_.On("status 0", [&] { EXPECT_FALSE(client().isConnected()); });
  // The library's own reconnects are minutes apart, and a connect needs time to pass between its candidates.
  EXPECT_TRUE(RunUntil([&] { return Pass(15'000), host_.Saw("loggedOut"); }));
  const Events before(host_.events.begin(), std::ranges::find(host_.events, "loggedOut"));
  EXPECT_EQ(std::ranges::count(before, "status 1"), 10);
  EXPECT_EQ(client().accountInfo()->uid(), 0);
}

TEST_F(LoginTest, AKickOrABanEndsTheSessionAlsoRightBehindTheLoginAnswer) {
  const std::pair<std::string, const char*> cases[] = {
      {AccessPoint::LoginKick(AccessPoint::kUid, "r"), "elsewhere r"},
      {AccessPoint::KickNotice(AccessPoint::kUid, 3, "r", "t"), "kicked 3 r t"},
      {AccessPoint::BanNotice(AccessPoint::kUid, "r", "t"), "banned r t"},
  };
  for (const auto& test : cases) {
    Create();
    Answer(kLoginUri, [&](const Packet& packet) { return AccessPoint::Answer(packet) + test.first; });
    // The main thread applies the login answer only once the transport has handed the notice on.
    host_.On("status 2", [&] { AwaitPushHandedOn(); });
    StartLogin();
    EXPECT_THAT(Until("status 0"),
                ElementsAre("status 1", "status 2", "loggedIn alice", "login alice 0/0", test.second, "status 0"));
    EXPECT_EQ(client().accountInfo()->uid(), 1001);
    EXPECT_TRUE(Eventually([&] { return ap_->OpenCount() == 0; }));
    ExpectNoLoginUntilTheHosts();
  }
}

TEST_F(LoginTest, AKickCancelsWhatIsWaitingAndOutranksTheOldLinksReports) {
  LogIn();
  ap_->SetScript([](Peer&, const Packet& packet) { return packet.uri == kLoginUri || packet.uri == kMessageUri; });
  StartLogin("bob");
  Send("in flight", {.retryCount = 1});
  ASSERT_TRUE(Eventually([&] { return ap_->MessageCount() == 1; }));
  ap_->SendToAll(AccessPoint::LoginKick(AccessPoint::kUid, "r"));
  // Stands in for a reconnect that the old transport reports while the kick is being handled.
  static const auto rebuild = transport::RebuildNetCore;
  transport::RebuildNetCore = [] {
    transport::ReportConnectStatus(4, 4);
    rebuild();
  };
  EXPECT_THAT(Until("end 9/-9"), ElementsAre("elsewhere r", "status 0", "login bob 1/-7", "end 9/-9"));
  transport::RebuildNetCore = rebuild;
  EXPECT_EQ(client().connectStatus(), 0);
}

TEST_F(LoginTest, ANewServiceDoesNotLogInOnTheLinkToItsPredecessorsAccessPoint) {
  LogIn();
  Create();
  ExpectNoLoginUntilTheHosts();
}

TEST_F(LoginTest, ALogoutStopsTheRetry) {
  Refuse(kLoginUri, 403);
  StartLogin();
  AwaitRetryTimer(1);
  host_.events.clear();
  service().logout(host_.ResultCallback("logout"));
  EXPECT_THAT(Until("logout 0/0"), ElementsAre("login alice 1/-7", "logout 0/0"));
  ExpectNoLoginUntilTheHosts();
}

TEST_F(LoginTest, ALogoutWithdrawsALoginInFlight) {
  Ignore(kLoginUri);
  StartLogin();
  AwaitLogins(1);
  service().logout(nullptr);
  const std::string login = ap_->LastPacket(kLoginUri);
  ap_->SendToAll(AccessPoint::Answer({kLoginUri, login}));
  EXPECT_THAT(Settle(), ElementsAre("login alice 1/-7"));
  ExpectNoLoginUntilTheHosts();
}

TEST_F(LoginTest, ALogoutEndsALoginThatIsStillAtTheLbs) {
  StartLogin();
  service().logout(nullptr);
  ASSERT_TRUE(RunUntil([&] { return log_->Contains("login aplbs server finished!"); }));
  EXPECT_TRUE(host_.Saw("login alice 1/-7"));
  EXPECT_FALSE(log_->Contains("ap host 1"));
}

TEST_F(LoginTest, AFailedLogoutClearsTheUid) {
  LogIn();
  Refuse(kLogoutUri, 5);
  service().logout(host_.ResultCallback("logout"));
  EXPECT_FALSE(client().isConnected());
  EXPECT_THAT(Until("logout 8/5"), ElementsAre("loggedOut", "logout 8/5"));
  EXPECT_EQ(client().accountInfo()->uid(), 0);
}

TEST_F(LoginTest, OnlyTheLatestLoginCompletesItsCallback) {
  Ignore(kLoginUri);
  StartLogin("alice");
  AwaitLogins(1);
  const std::string first = ap_->LastPacket(kLoginUri);
  Answer(kLoginUri, [&](const Packet& packet) {
    return AccessPoint::Answer({kLoginUri, first}) + AccessPoint::Answer(packet);
  });
  StartLogin("bob");
  host_.On("login bob", [&] { StartLogin("carol"); });
  EXPECT_THAT(Until("login carol 0/0"),
              ElementsAre("loggedIn bob", "login bob 0/0", "loggedIn carol again", "login carol 0/0"));
}

TEST_F(LoginTest, IsSentAtOnceWhenTheListFindsTheLinkUp) {
  lbs_.SetScript([](Peer&, const Packet&) { return true; });
  StartLogin();
  ASSERT_TRUE(RunUntil([&] { return lbs_.RequestCount() == 1; }));

  // The link comes up while nothing may log in, and the next login joins the exchange that is still in flight.
  transport::SetLongLink(ap_->ip(), {ap_->port()}, "");
  service().logout(nullptr);
  transport::MakeSureLongLinkConnect();
  Until("status 2");
  const auto ready = std::exchange(transport::IsLongLinkReady, [] { return false; });
  StartLogin("bob");
  transport::IsLongLinkReady = ready;

  const std::string request = lbs_.LastPacket(514);
  lbs_.SendToAll(LbsServer::Answer({514, request}, {ap_->url()}));
  Until("login bob 0/0");
  EXPECT_EQ(ap_->LoginCount(), 1);
}

TEST_F(LoginTest, AnIntervalTooLongForAnAlarmIsHeldToTheLongestOne) {
  Answer(kLoginUri, [](const Packet& packet) {
    auto answer = Packet{kAnswerUri, AccessPoint::Answer(packet)}.As<ap::CLoginApResp>();
    // Seconds whose milliseconds wrap to 704 in 32 bits.
    answer.heartbeatInterval = 4'294'968;
    return base::ProtoUtils::serialize(answer, kAnswerUri);
  });
  LogIn();
  EXPECT_EQ(transport::longlink_fixed_heartbeat_interval(), INT_MAX);
}

TEST_F(LoginTest, AConnectedReportQueuedBehindAKickSendsNoLogin) {
  LogIn();
  ap_->SendToAll(AccessPoint::LoginKick(AccessPoint::kUid, "r"));
  AwaitPushHandedOn();
  transport::ReportConnectStatus(4, 4);

  static const auto start = transport::StartTask;
  static std::atomic<int> login_starts = 0;
  transport::StartTask = [](const transport::Task& task) {
    if (task.cmdid == kLoginUri) ++login_starts;
    return start(task);
  };
  EXPECT_THAT(Until("status 0"), ElementsAre("elsewhere r", "status 0"));
  transport::StartTask = start;
  EXPECT_EQ(login_starts, 0);
}

TEST_F(LoginTest, ANewLoginWithdrawsTheRetryOfTheLast) {
  Refuse(kLoginUri, 403);
  StartLogin();
  AwaitRetryTimer(1);
  ap_->SetScript(nullptr);
  StartLogin("bob");
  Until("login bob 0/0");
  Pass(kRetryDelayMs);
  // A retry would be on the main thread now, and its request ahead of the round trip.
  RunPending();
  EXPECT_THAT(Settle(), IsEmpty());
  EXPECT_EQ(ap_->LoginCount(), 2);
  EXPECT_EQ(ap_->Last<ap::CLoginApReq>().account, "bob");
}

TEST_F(LoginTest, EachServiceRetriesItsOwnLogin) {
  Refuse(kLoginUri, 403);
  StartLogin();
  AwaitRetryTimer(1);
  // Deleted, it sends no logout, which would withdraw the retry.
  delete &service();
  Create();
  StartLogin();
  AwaitRetryTimer(1);
  Pass(kRetryDelayMs);
  EXPECT_TRUE(RunUntil([&] { return ap_->LoginCount() == 3; }));
}

TEST_F(LoginTest, AnAnswerToAnEarlierLoginLeavesTheLatestCallbackWaiting) {
  // The earlier login's result is on its way to the main thread when the host logs in again.
  host_.On("loggedIn alice", [&] { StartLogin("bob"); });
  StartLogin();
  EXPECT_THAT(Until("login bob 0/0"),
              ElementsAre("status 1", "status 2", "loggedIn alice", "loggedIn bob again", "login bob 0/0"));
  EXPECT_FALSE(host_.Saw("login alice 0/0"));
}

}  // namespace
}  // namespace norq::test
