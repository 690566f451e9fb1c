// Tasks on the long link, from StartTask to OnTaskEnd.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "queue/message_queue.h"
#include "transport/support/transport_fixture.h"

namespace norq::transport {
namespace {

using test::LinkPeer;
using test::Outcome;
using test::Packet;
using test::PacketMark;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

using LongLinkTasks = test::TransportFixture;

TEST_F(LongLinkTasks, GoOutByPriorityAndAreAnsweredInAnyOrderAndAnyFrames) {
  int context = 0;
  Task first = LongTask();
  first.task_context = &context;
  Task urgent = LongTask();
  urgent.priority = 0;
  const Task last = LongTask();
  // The link cannot connect before all three are queued.
  std::promise<void> all_queued;
  test::TestEnvironment::Change([&](auto& world) {
    world.before_resolve = [gate = all_queued.get_future().share()](const auto&) { gate.wait(); };
  });
  for (const Task& task : {first, urgent, last}) Start(task);
  Drain();
  all_queued.set_value();

  LinkPeer peer(server_.Accept());
  for (const uint32_t id : {urgent.taskid, first.taskid, last.taskid}) {
    EXPECT_EQ(peer.ReadRequest(), (Packet{test::kRequestCmdId, id, test::RequestOf(id)}));
  }

  for (const char byte : test::Encode({test::kRequestCmdId, last.taskid, "byte by byte"})) peer.Write({&byte, 1});
  peer.Write(test::Encode({test::kRequestCmdId, first.taskid, "in ", PacketMark::kPiece}) +
             test::Encode({test::kRequestCmdId, urgent.taskid, "joined"}) +
             test::Encode({test::kRequestCmdId, first.taskid, "pieces"}));

  EXPECT_EQ(app_.AwaitEnd(first.taskid), Outcome{});
  const auto seen = app_.Seen();
  EXPECT_THAT(seen.responses, ElementsAre(Pair(last.taskid, "byte by byte"), Pair(urgent.taskid, "joined"),
                                          Pair(first.taskid, "in pieces")));
  ASSERT_EQ(seen.ends.size(), 3);
  EXPECT_EQ(seen.ends.back().context, &context);
  EXPECT_GT(seen.bytes_sent, 0);
  EXPECT_GT(seen.bytes_received, 0);
  EXPECT_THAT(log_.Fatals(), IsEmpty());
}

struct Lateness {
  const char* name;
  std::vector<int> pieces_at_s;  ///< When a piece of the response arrives.
  int total_timeout_ms;
  int ends_at_s;
  Outcome late_task;
  Outcome bystander;
};

class LongLinkTimeOut : public test::TransportFixture, public testing::WithParamInterface<Lateness> {};

TEST_P(LongLinkTimeOut, EndsTheTaskAndThoseInFlightWithItAndDropsTheLink) {
  const Lateness& lateness = GetParam();
  LinkPeer peer = Connect();
  Task late = LongTask();
  late.total_timetout = lateness.total_timeout_ms;
  Task patient = LongTask();
  patient.server_process_cost = 60'000;
  for (const Task& task : {late, patient}) {
    Start(task);
    Receive(peer);
  }

  for (int second = 0; second < lateness.ends_at_s; ++second) {
    ASSERT_THAT(app_.Seen().ends, IsEmpty()) << "after " << second << " s";
    if (std::ranges::count(lateness.pieces_at_s, second) != 0) {
      peer.Send({test::kRequestCmdId, late.taskid, "piece", PacketMark::kPiece});
      Settle(peer);
    }
    Pass(1000);
  }
  EXPECT_EQ(app_.EndOf(late.taskid), lateness.late_task);
  EXPECT_EQ(app_.EndOf(patient.taskid), lateness.bystander);
  EXPECT_TRUE(peer.AwaitClose());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongLinkTimeOut,
                         testing::Values(Lateness{"FirstPackage", {}, -1, 12, {6, -500}, {6, 0}},
                                         Lateness{"PackageToPackage", {1}, -1, 9, {6, -501}, {6, 0}},
                                         Lateness{"ReadWrite", {5, 10, 15}, -1, 18, {6, -502}, {6, 0}},
                                         Lateness{"WholeTask", {}, 3000, 3, {9, -1}, {6, -1}}),
                         [](const auto& row) { return row.param.name; });

TEST_F(LongLinkTasks, AreRetriedOnTheNextConnectionUntilNoRetryIsLeft) {
  LinkPeer peer = Connect();
  Task lucky = LongTask();
  lucky.retrycount = 2;
  Task unlucky = LongTask();
  unlucky.retrycount = -1;  // Stands for one.
  Start(lucky);
  Start(unlucky);

  for (int lost = 1; lost <= 2; ++lost) {
    EXPECT_EQ(peer.ReadRequest().taskid, lucky.taskid);
    EXPECT_EQ(Receive(peer).taskid, unlucky.taskid);
    EXPECT_THAT(app_.Seen().ends, IsEmpty());
    peer.Close();
    ASSERT_TRUE(log_.Await("error_type:4, error_code:-10090", lost));
    Pass(5000);
    peer = LinkPeer(server_.Accept());
  }
  EXPECT_EQ(app_.EndOf(unlucky.taskid), (Outcome{4, -10090}));
  peer.Answer(peer.ReadRequest());
  EXPECT_EQ(app_.AwaitEnd(lucky.taskid), Outcome{});
}

TEST_F(LongLinkTasks, AVerdictOnOneResponseReachesAsFarAsItsFailHandleSays) {
  const struct {
    int handle;
    Outcome decoded;
    std::optional<Outcome> bystander;
  } kCases[] = {
      {kTaskFailHandleNoError, {0, 77}, std::nullopt},         {kTaskFailHandleFinal, {7, 77}, std::nullopt},
      {kTaskFailHandleNormal, {7, 77}, Outcome{7, 0}},         {kTaskFailHandleRetryAll, {7, 77}, Outcome{7, 0}},
      {kTaskFailHandleSessionExpired, {7, 77}, Outcome{7, 0}},
  };
  for (const auto& [handle, decoded, bystander] : kCases) {
    SCOPED_TRACE(handle);
    app_.Change([verdict = handle](auto& script) {
      script.decode_response = [verdict](uint32_t, const std::string&, int& code) {
        code = 77;
        return verdict;
      };
    });
    LinkPeer peer = Connect();
    const uint32_t other = Start(LongTask());
    const uint32_t answered = Start(LongTask());
    peer.ReadRequest();
    peer.Answer(peer.ReadRequest());

    EXPECT_EQ(app_.AwaitEnd(answered), decoded);
    Drain();
    EXPECT_EQ(app_.EndOf(other), bystander);
    EXPECT_EQ(IsLongLinkReady(), !bystander);
    ClearTasks();
  }
}

TEST_F(LongLinkTasks, StoppedAndClearedOnesNeverEnd) {
  LinkPeer peer = Connect();
  const uint32_t stopped = Start(LongTask());
  const uint32_t cleared = Start(LongTask());
  const Packet request = peer.ReadRequest();
  EXPECT_TRUE(HasTask(stopped));

  StopTask(stopped);
  EXPECT_FALSE(HasTask(stopped));
  EXPECT_TRUE(HasTask(cleared));
  peer.Answer(request);
  Settle(peer);
  ClearTasks();
  EXPECT_FALSE(HasTask(cleared));
  EXPECT_TRUE(peer.AwaitClose());

  RebuildNetCore();
  EXPECT_THAT(app_.Seen().ends, IsEmpty());
}

TEST_F(LongLinkTasks, AWaitForAuthenticationHoldsUpNoOtherTask) {
  app_.Change([](auto& script) { script.authed = false; });
  LinkPeer peer = Connect();
  Task guarded = LongTask();
  guarded.need_authed = true;
  Task notice = LongTask();
  notice.send_only = true;
  Start(guarded);
  Start(notice);
  EXPECT_EQ(peer.ReadRequest().taskid, notice.taskid);
  EXPECT_EQ(app_.AwaitEnd(notice.taskid), Outcome{});

  app_.Change([](auto& script) { script.authed = true; });
  Pass(1000);
  EXPECT_EQ(peer.ReadRequest().taskid, guarded.taskid);
}

TEST_F(LongLinkTasks, ThePushesChannelKeyBindsATaskToThatConnection) {
  LinkPeer peer = Connect();
  peer.Push("news");
  Settle(peer);
  const auto bound_task = [key = app_.Seen().pushes.at(0).channel_key] {
    Task task = LongTask();
    task.channel_key = key;
    return task;
  };
  const uint32_t in_time = Start(bound_task());
  peer.Answer(peer.ReadRequest());
  EXPECT_EQ(app_.AwaitEnd(in_time), Outcome{});

  ClearTasks();
  Pass(1);
  peer = Connect();
  EXPECT_EQ(app_.AwaitEnd(Start(bound_task())), (Outcome{9, -14}));
}

TEST_F(LongLinkTasks, IdenticalRequestsAreCutOffByTheFrequencyLimit) {
  app_.Change([](auto& script) { script.build_request = [](uint32_t, int&) { return "again"; }; });
  const LinkPeer peer = Connect();
  const auto send = [this] {
    Task task = LongTask();
    task.send_only = true;
    return app_.AwaitEnd(Start(task));
  };
  for (int i = 0; i < 105; ++i) ASSERT_EQ(send(), Outcome{});
  EXPECT_EQ(send(), (Outcome{9, -4}));
}

/// Send-only tasks through a peer that reads only when the test says so, while the link's socket holds few bytes
/// unsent.
class SendOnlyTasks : public test::TransportFixture {
 protected:
  static Task SendOnly() {
    Task task = LongTask();
    task.send_only = true;
    return task;
  }

  LinkPeer ConnectToASlowReader() {
    server_.ShrinkReceiveBuffer();
    LinkPeer peer = Connect();
    EXPECT_TRUE(test::ShrinkSendBufferOfConnectionTo(server_.address()));
    return peer;
  }

  /// Gives each task a body of `size` bytes of its own.
  void MakeBodies(size_t size) {
    app_.Change([size](auto& script) {
      script.build_request = [size](uint32_t taskid, int&) { return BodyOf(taskid, size); };
    });
  }
  static std::string BodyOf(uint32_t taskid, size_t size) {
    return std::string(size, static_cast<char>('a' + taskid % 26));
  }
};

TEST_F(SendOnlyTasks, SucceedWhenTheLinkTakesThemAndAllArriveThoughTheirBytesWaitPastTheLimitOfATry) {
  LinkPeer peer = ConnectToASlowReader();
  constexpr size_t kBodySize = 4000;  // Forty of them are many times what the sockets hold.
  MakeBodies(kBodySize);
  std::vector<uint32_t> ids(40);
  for (uint32_t& id : ids) id = Start(SendOnly());
  Drain();
  std::vector<std::optional<Outcome>> ends;
  for (const uint32_t id : ids) ends.push_back(app_.EndOf(id));
  EXPECT_THAT(ends, testing::Each(Outcome{}));  // The fixture sees that none ends again.

  // One packet a second, so that half of them still wait when a try's 20 s are over.
  for (const uint32_t id : ids) {
    Pass(1000);
    ASSERT_TRUE(peer.ReadPacket() == (Packet{test::kRequestCmdId, id, BodyOf(id, kBodySize)})) << "task " << id;
  }
  EXPECT_THAT(app_.Seen().link_states, ElementsAre(kLongLinkConnecting, kLongLinkConnected));
  EXPECT_FALSE(server_.HasPending());
}

TEST_F(SendOnlyTasks, OneThatTheLinkHasTakenIsNeitherFailedNorSentAgainWhenAnotherTimesOutFirst) {
  LinkPeer peer = ConnectToASlowReader();
  const uint32_t unanswered = Start(LongTask());
  Receive(peer);
  constexpr size_t kBodySize = 65'536;  // More than the sockets hold, so the peer takes it whole only when it reads.
  MakeBodies(kBodySize);
  Task notice = SendOnly();
  notice.retrycount = 1;
  Start(notice);
  Drain();
  EXPECT_EQ(app_.EndOf(notice.taskid), Outcome{});

  {
    // The first task's time-out is handled before anything that the link says about the notice's bytes.
    const test::QueueStall stall(queue());
    clock_.Advance(12'500);
    EXPECT_TRUE(peer.ReadPacket() == (Packet{test::kRequestCmdId, notice.taskid, BodyOf(notice.taskid, kBodySize)}));
  }
  EXPECT_EQ(app_.AwaitEnd(unanswered), (Outcome{6, -500}));
  EXPECT_TRUE(peer.AwaitClose());

  // The next connection carries the tasks started since and nothing else, also once the pause before a retry is over.
  const uint32_t third = Start(LongTask());
  ASSERT_TRUE(clock_.AdvanceUntil([&] { return server_.HasPending(); }, 1000, 60'000));
  peer = LinkPeer(server_.Accept());
  EXPECT_EQ(Receive(peer).taskid, third);
  Pass(1000);
  const uint32_t fourth = Start(LongTask());
  EXPECT_EQ(peer.ReadRequest().taskid, fourth);
}

TEST_F(LongLinkTasks, APushSurvivesARedoThatOvertakesIt) {
  LinkPeer peer = Connect();
  {
    const test::QueueStall stall(queue());
    RedoTasks();
    const int taken = test::heartbeat_replies_taken;
    peer.Push("news");
    peer.Send({test::kHeartbeatCmdId, kNoopTaskId});
    ASSERT_TRUE(test::Eventually([&] { return test::heartbeat_replies_taken > taken; }));
  }
  Drain();
  EXPECT_THAT(app_.Seen().pushes, ElementsAre(testing::Field(&test::Push::body, "news")));
}

TEST_F(LongLinkTasks, APushThatIsFollowedByAResetStillArrives) {
  LinkPeer peer = Connect();
  peer.Push("kick");
  peer.Reset();
  ASSERT_TRUE(AwaitLinkState(kLongLinkDisconnected));
  EXPECT_THAT(app_.Seen().pushes, ElementsAre(testing::Field(&test::Push::body, "kick")));
}

/// Fails a task on a connection that closes, and so has it kept.
class KeptTasks : public test::TransportFixture {
 protected:
  uint32_t Keep(int total_timeout_ms) {
    LinkPeer peer = Connect();
    Task task = LongTask();
    task.total_timetout = total_timeout_ms;
    Start(task);
    Receive(peer);
    const size_t kept_before = log_.Count("zombie savetask");
    peer.Close();
    EXPECT_TRUE(log_.Await("zombie savetask", kept_before + 1));
    return task.taskid;
  }
};

TEST_F(KeptTasks, AreRestartedWhenTheLinkIsBack) {
  const uint32_t kept = Keep(60'000);
  EXPECT_TRUE(HasTask(kept));
  EXPECT_EQ(app_.EndOf(kept), std::nullopt);

  Pass(15'000);
  LinkPeer peer(server_.Accept());
  peer.Answer(peer.ReadRequest());
  EXPECT_EQ(app_.AwaitEnd(kept), Outcome{});
}

TEST_F(KeptTasks, EndWhenTheirTimeIsUsedUp) {
  const uint32_t kept = Keep(5000);
  Pass(3000);
  EXPECT_EQ(app_.EndOf(kept), std::nullopt);
  Pass(3000);
  EXPECT_EQ(app_.EndOf(kept), (Outcome{9, -1}));
}

TEST_F(KeptTasks, CanBeStoppedWhileTheirRestartIsQueued) {
  const uint32_t kept = Keep(60'000);
  {
    const test::QueueStall stall(queue());
    RedoTasks();
    StopTask(kept);
  }
  Drain();
  EXPECT_FALSE(HasTask(kept));
  RebuildNetCore();
  EXPECT_EQ(app_.EndOf(kept), std::nullopt);
}

TEST_F(KeptTasks, EndWithARebuildWhetherOrNotTheirRestartIsQueued) {
  const uint32_t resting = Keep(60'000);
  RebuildNetCore();
  EXPECT_EQ(app_.EndOf(resting), (Outcome{9, -9}));

  const uint32_t restarting = Keep(60'000);
  test::RunOn(queue(), [] {
    RedoTasks();
    RebuildNetCore();
  });
  EXPECT_EQ(app_.AwaitEnd(restarting), (Outcome{9, -9}));
}

TEST_F(KeptTasks, AreRestartedAlsoWhileTheQueueRefusesNewOnes) {
  const uint32_t kept = Keep(60'000);
  {
    const test::QueueStall stall(queue());
    RedoTasks();
    for (size_t i = 0; i <= MessageQueue::MAX_MQ_SIZE; ++i) StopSignal();
    ASSERT_FALSE(StartTask(LongTask()));
  }
  LinkPeer peer(server_.Accept());
  EXPECT_EQ(peer.ReadRequest().taskid, kept);
}

}  // namespace
}  // namespace norq::transport
