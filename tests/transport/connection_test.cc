// The long link's connections, as the application and the server see them.

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "app/base_event.h"
#include "queue/message_queue.h"
#include "runtime/shared_singleton.h"
#include "transport/net_core.h"
#include "transport/network_error_signals.h"
#include "transport/support/transport_fixture.h"

namespace norq::transport {
namespace {

using test::LinkPeer;
using test::NetworkReport;
using test::Outcome;
using test::TestEnvironment;
using testing::ElementsAre;
using testing::Pair;

class Connection : public test::TransportFixture {
 protected:
  /// Has the long link try once, and waits until that has failed and been reported.
  void FailToConnect() {
    const size_t failures = log_.Count("task error, taskid:0");
    MakeSureLongLinkConnect();
    EXPECT_TRUE(log_.Await("task error, taskid:0", failures + 1));
    Drain();
  }

  /// Checks that the next connect begins after `milliseconds` and no sooner.
  void ExpectConnectAfter(uint64_t milliseconds) {
    const size_t connects = log_.Count("made interval connect");
    Pass(milliseconds - 1);
    EXPECT_EQ(log_.Count("made interval connect"), connects);
    Pass(1);
    EXPECT_EQ(log_.Count("made interval connect"), connects + 1);
  }

  bool AwaitReport(const NetworkReport& report) {
    return app_.Await([&](const auto& seen) { return std::ranges::count(seen.long_link_reports, report) != 0; });
  }

  /// Has the long link try once, and tells whether it passed over `ip`, which refuses: the first report of a connect is
  /// about the first address that it tries. Leaves enough time for the next failure to count, and too little for a
  /// reconnect.
  bool PassesOver(const std::string& ip) {
    const size_t first = app_.Seen().long_link_reports.size();
    MakeSureLongLinkConnect();
    EXPECT_TRUE(app_.Await([&](const auto& seen) { return seen.long_link_reports.size() > first; }));
    ClearTasks();
    Pass(10'001);
    return app_.Seen().long_link_reports.at(first).ip != ip;
  }
};

TEST_F(Connection, EachStatusIsReportedOnceAlsoWhenTheLinkIsAheadOfTheQueue) {
  // Right after it has started the link, the queue is held until that has connected.
  test::RunOn(queue(), [] {
    MakeSureLongLinkConnect();
    MessageQueue::PostNamedCall(
        MessageQueue::QueueInvokeHandler(queue()), [] { EXPECT_TRUE(test::Eventually(IsLongLinkReady)); },
        MessageQueue::kNoKind, "await the link");
  });
  ASSERT_TRUE(AwaitLinkState(kLongLinkConnected));
  server_.Accept().Close();
  ASSERT_TRUE(AwaitLinkState(kLongLinkDisconnected));

  const test::RefusingAddress refusing;
  SetLongLink(kLinkHost, {refusing.port()}, refusing.ip());
  MakeSureLongLinkConnect();
  ASSERT_TRUE(AwaitLinkState(kLongLinkConnectFailed));
  EXPECT_THAT(app_.Seen().connect_statuses, ElementsAre(Pair(3, 3), Pair(4, 4), Pair(3, 3), Pair(-1, 2)));
  EXPECT_THAT(app_.Seen().link_states, ElementsAre(1, 2, 3, 1, 4));
}

TEST_F(Connection, TheLoserAndTheWinnerOfAConnectAreReportedByTheirOwnAddresses) {
  const test::RefusingAddress refusing(server_.ip());
  SetLongLink(kLinkHost, {refusing.port(), server_.port()}, server_.ip());
  std::atomic<int> signalled = 0;
  const boost::signals2::scoped_connection slot = LongLinkNetworkErrorSignal().connect([&](auto&&...) { ++signalled; });

  MakeSureLongLinkConnect();
  const NetworkReport refused{{4, 10061}, server_.ip(), refusing.port()};
  ASSERT_TRUE(AwaitReport(refused));
  ASSERT_TRUE(clock_.AdvanceUntil(IsLongLinkReady, 1000, 5000));
  ASSERT_TRUE(AwaitLinkState(kLongLinkConnected));
  EXPECT_THAT(app_.Seen().long_link_reports, ElementsAre(refused, NetworkReport{{}, server_.ip(), server_.port()}));
  EXPECT_EQ(signalled, 2);
}

TEST_F(Connection, AnUnansweredHeartbeatEndsItAlsoWhenMoreFollowWithinTheTimeOut) {
  longlink_heartbeat_interval_ms = 5000;
  LinkPeer peer = Connect();
  for (int i = 0; i < 2; ++i) {
    Pass(5000);
    EXPECT_EQ(peer.ReadPacket().value().cmdid, test::kHeartbeatCmdId);
    Settle(peer);
  }
  Pass(2999);
  Settle(peer);
  EXPECT_TRUE(IsLongLinkReady());

  Pass(1);
  EXPECT_TRUE(AwaitReport({{4, -10091}, server_.ip(), server_.port()}));
  EXPECT_TRUE(peer.AwaitClose());
}

TEST_F(Connection, APeerThatStopsReadingIsTakenForDeadAndReconnectedTo) {
  longlink_heartbeat_interval_ms = 5000;
  server_.ShrinkReceiveBuffer();
  LinkPeer peer = Connect();
  const auto send_only = [] {
    Task task = LongTask();
    task.send_only = true;
    return task;
  };
  const Task huge = send_only();
  const Task behind = send_only();
  app_.Change([&](auto& script) {
    script.build_request = [huge_id = huge.taskid](uint32_t taskid, int&) {
      return taskid == huge_id ? std::string(size_t{8} << 20, 'x') : test::RequestOf(taskid);
    };
  });
  Start(huge);
  Start(behind);
  Drain();
  // The link has taken both, which is all that a send-only task waits for.
  EXPECT_EQ(app_.EndOf(huge.taskid), Outcome{});
  EXPECT_EQ(app_.EndOf(behind.taskid), Outcome{});

  // Without a heartbeat of its own in flight, the link ends once nothing has moved for the heartbeat's time-out.
  const NetworkReport timed_out{{4, -10091}, server_.ip(), server_.port()};
  EXPECT_TRUE(clock_.AdvanceUntil([&] { return std::ranges::count(app_.Seen().long_link_reports, timed_out) != 0; },
                                  1000, 50'000));
  EXPECT_TRUE(peer.AwaitClose());

  ASSERT_TRUE(clock_.AdvanceUntil([&] { return server_.HasPending(); }, 1000, 60'000));
  EXPECT_TRUE(LinkPeer(server_.Accept()).AnswerHeartbeat());
}

TEST_F(Connection, ReconnectsAreSpacedByWhatTheUserIsDoing) {
  auto lose = [this, lost = 0]() mutable {
    server_.Accept().Close();
    EXPECT_TRUE(log_.Await("task error, taskid:0", ++lost));
  };
  MakeSureLongLinkConnect();
  lose();
  ExpectConnectAfter(15'000);

  lose();
  SetForeground(false);
  ExpectConnectAfter(300'000);

  // The return to the foreground cuts a long wait short.
  lose();
  Pass(10'000);
  SetForeground(true);
  ExpectConnectAfter(5000);

  // A task need not wait as long.
  lose();
  Pass(4000);
  Start(LongTask());
  ExpectConnectAfter(1000);
}

TEST_F(Connection, ARedoAndANetworkChangeMoveTheTasksToANewOneAtOnce) {
  LinkPeer peer = Connect();
  Task task = LongTask();
  task.retrycount = 2;
  Start(task);
  for (const auto& start_over : {std::function<void()>(RedoTasks), {[] { baseevent::NetworkChangeSignal()(); }}}) {
    EXPECT_EQ(Receive(peer).taskid, task.taskid);
    start_over();
    EXPECT_TRUE(peer.AwaitClose());
    peer = LinkPeer(server_.Accept());
  }
  EXPECT_EQ(Receive(peer).taskid, task.taskid);
  RedoTasks();
  EXPECT_EQ(app_.AwaitEnd(task.taskid), (Outcome{9, -7}));
}

TEST_F(Connection, AnAddressThatKeepsFailingIsBannedAndItsHistoryOutlivesARestart) {
  SetBackupIPs(kLinkHost, {server_.ip()});
  const struct {
    const char* name;
    std::function<void()> restart;
  } restarts[] = {
      {"destroy and create", [] { baseevent::NotifyDestroy(), baseevent::NotifyCreate(); }},
      // The old transport is deleted only after the new one has been built.
      {"rebuild on the transport's thread", [] { test::RunOn(queue(), RebuildNetCore); }},
  };
  for (const auto& [name, restart] : restarts) {
    SCOPED_TRACE(name);
    const test::RefusingAddress refusing(test::UniqueLoopbackIp(), server_.port());
    TestEnvironment::Change([&](auto& world) { world.hosts[kLinkHost] = {refusing.ip()}; });
    for (int failures = 0; failures < 3; ++failures) EXPECT_FALSE(PassesOver(refusing.ip()));
    EXPECT_TRUE(PassesOver(refusing.ip()));

    restart();
    EXPECT_FALSE(PassesOver(refusing.ip())) << "a ban does not outlive the transport";
    EXPECT_TRUE(PassesOver(refusing.ip())) << "but with the earlier failures, one more renews it";
  }
}

TEST_F(Connection, ATransportReplacedOnItsThreadLeavesTheHistoryToItsSuccessorAlsoWhenItGoesLast) {
  SetBackupIPs(kLinkHost, {server_.ip()});
  const test::RefusingAddress refusing(test::UniqueLoopbackIp(), server_.port());
  TestEnvironment::Change([&](auto& world) { world.hosts[kLinkHost] = {refusing.ip()}; });
  // Held here as by a call on another thread, the replaced transport outlives the rebuild.
  std::shared_ptr<NetCore> replaced = SharedSingleton<NetCore>::GetWeak().lock();
  test::RunOn(queue(), RebuildNetCore);
  for (int failures = 0; failures < 3; ++failures) EXPECT_FALSE(PassesOver(refusing.ip()));

  // The successor saves as it goes, and only then is the replaced one let go.
  const std::shared_future<void> successor_gone = SharedSingleton<NetCore>::GetWeak().lock()->Gone();
  const std::jthread releaser([&] {
    successor_gone.wait();
    replaced.reset();
  });
  baseevent::NotifyDestroy();
  baseevent::NotifyCreate();
  EXPECT_FALSE(PassesOver(refusing.ip()));
  EXPECT_TRUE(PassesOver(refusing.ip())) << "the successor's failures were lost";
}

TEST_F(Connection, OnABackupAddressItMovesToTheHostsOwnOnceThatAnswers) {
  test::TcpListener backup(test::UniqueLoopbackIp(), server_.port());
  TestEnvironment::Change([](auto& world) { world.hosts.erase(kLinkHost); });
  SetBackupIPs(kLinkHost, {backup.ip()});
  LinkPeer on_backup = Connect(backup);

  TestEnvironment::Change([&](auto& world) { world.hosts[kLinkHost] = {server_.ip()}; });
  Pass(150'000);
  LinkPeer probe(server_.Accept());
  ASSERT_TRUE(probe.AnswerHeartbeat());
  EXPECT_TRUE(on_backup.AwaitClose());

  ASSERT_TRUE(AwaitLinkState(kLongLinkDisconnected));
  Pass(500);
  EXPECT_TRUE(LinkPeer(server_.Accept()).AnswerHeartbeat());
  EXPECT_FALSE(backup.HasPending());
}

TEST_F(Connection, TheSeventhFailureInARowStartsADiagnosis) {
  const test::RefusingAddress refusing(test::UniqueLoopbackIp(), server_.port());
  SetLongLink(kLinkHost, {server_.port()}, refusing.ip());
  for (int failures = 0; failures < 6; ++failures) FailToConnect();
  EXPECT_FALSE(log_.Contains("longlink_shouldcheck"));

  // The link only knows the debug address, so it is the diagnosis that connects to the host's own.
  FailToConnect();
  EXPECT_TRUE(server_.Accept());
}

TEST_F(Connection, DestroyDoesNotWaitForTheLookUpsOfADiagnosis) {
  const test::RefusingAddress refusing;
  SetLongLink(kLinkHost, {refusing.port()}, refusing.ip());
  for (int failures = 0; failures < 6; ++failures) FailToConnect();
  std::promise<void> release;
  TestEnvironment::Change([released = release.get_future().share()](auto& world) {
    world.before_resolve = [released](const platform::ResolveQuery& query) {
      if (query.node == kLinkHost) released.wait();
    };
  });
  MakeSureLongLinkConnect();
  ASSERT_TRUE(log_.Await("longlink_shouldcheck: true"));

  auto destroyed = std::async(std::launch::async, baseevent::NotifyDestroy);
  EXPECT_EQ(destroyed.wait_for(test::kPatience), std::future_status::ready);
  release.set_value();
}

TEST_F(Connection, TheApplicationIsAskedToSyncOnlyWhileThereIsNone) {
  Pass(90'000);
  EXPECT_EQ(app_.Seen().sync_requests, 1);
  const LinkPeer peer = Connect();
  Pass(90'000);
  EXPECT_EQ(app_.Seen().sync_requests, 1);
}

TEST_F(Connection, TheKeepersDatagramGoesToItsServer) {
  struct UdpPort : test::BoundSocket {
    using BoundSocket::BoundSocket;
    bool AwaitDatagram() const { return test::AwaitReadable(socket_.handle()); }
  } const udp(test::BoundSocket::Kind::kUdp, server_.ip(), server_.port());
  const LinkPeer peer = Connect();
  KeepSignal();
  EXPECT_TRUE(udp.AwaitDatagram());
}

}  // namespace
}  // namespace norq::transport
