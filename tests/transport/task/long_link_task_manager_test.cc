/*
 * Runs a LongLinkTaskManager against a socket peer, with the clock stopped and the manager on a
 * queue of its own. A test starts tasks on that queue, reads their requests at the peer, sends
 * answers and compares the recorded ends, order included. The link's notices reach the manager
 * through the queue, so Sync sends a push behind everything else and waits until it comes out at
 * the callback. Work given to On holds the queue up, which some tests use to let notices pile up
 * before the manager acts.
 */
#include "transport/task/long_link_task_manager.h"

#include <string>
#include <vector>

#include "manager_fixture.h"
#include "transport/longlink/long_link.h"
#include "transport/support/link_peer.h"

namespace norq::transport {
namespace {

using test::Ends;

// Adds a listening server and the peer at the other end of the link. Start, Pass and the recorded
// ends come from the base, and the manager is built here because its constructor arguments differ
// from one manager to the other.
class LongLinkTaskManagerTest : public test::ManagerFixture<LongLinkTaskManager> {
 protected:
  using Ids = std::vector<uint32_t>;

  LongLinkTaskManagerTest() {
    // An hour, so that no heartbeat falls due among the few seconds that the tests let pass.
    longlink_heartbeat_interval_ms = 3'600'000;
    NetSource::SetLongLink({"ap.test"}, {server_.port()}, server_.ip());
    manager_.emplace(net_source_, *active_logic_, dyn_timeout_, queue_);
    // Only after emplace, since the hooks are bound to the address of the manager.
    WireCommonHooks();
    manager_->fun_notify_network_err_ = [this](int, ErrCmdType type, int code, auto&&...) {
      network_reports_.push_back({type, code});
    };
    manager_->fun_notify_push_ = OnPush;
  }
  ~LongLinkTaskManagerTest() override { NetSource::ResetConfigurationForTest(); }

  LongLink& link() { return manager_->link(); }

  /// On the queue's thread. Returns once the link is connected, whatever the queue has yet to hear of it.
  void ConnectWhileTheQueueIsBusy() {
    // The queue gets no turn until the caller's work ends, so notices about the new connection
    // stay pending meanwhile.
    link().StartConnect();
    peer_ = test::LinkPeer(server_.Accept());
    EXPECT_TRUE(peer_.AnswerHeartbeat());
  }

  void Connect() {
    On([&] { ConnectWhileTheQueueIsBusy(); });
    Sync();
  }

  /// Leaves the link down, and too recently tried for a task to make it connect.
  void ConnectAndDrop() {
    Connect();
    On([&] { link().Disconnect(kDisconnectReset); });
    test::Drain(queue_);
  }

  /// Returns once the manager has heard of all that the peer has read and sent.
  void Sync() {
    // Counted before the push is sent, as every earlier Sync has left a push behind. The new one
    // arrives after all that the peer sent before it.
    const size_t pushes = callback_.Seen().pushes.size();
    peer_.Push("sync");
    EXPECT_TRUE(callback_.Await([&](auto& seen) { return seen.pushes.size() > pushes; }));
    test::Drain(queue_);
  }

  // Gives the ids in the order of the wire. The Sync at the end makes sure that the manager has
  // also noted these requests as sent.
  Ids ReadRequests(size_t count) {
    Ids ids;
    while (ids.size() < count) ids.push_back(peer_.ReadRequest().taskid);
    Sync();
    return ids;
  }

  void Answer(uint32_t taskid) { peer_.Send({test::kRequestCmdId, taskid, "answer"}); }

  Ends AwaitEnds(size_t count) {
    Ends ends;
    EXPECT_TRUE(test::Eventually([&] {
      // TakeEnds empties the record, so what each look finds has to be gathered. The result may
      // hold more than was asked for.
      for (const test::End& end : TakeEnds()) ends.push_back(end);
      return ends.size() >= count;
    }));
    return ends;
  }

  /// Starts three tasks with the given retries, and has the second one's response decoded with the code 33.
  void DecodeSecondOfThreeAs(int fail_handle, int32_t retries) {
    Connect();
    Start({MakeTask(1, retries), MakeTask(2, retries), MakeTask(3, retries)});
    ReadRequests(3);
    // All three are in flight before the answer comes, so a failure that spreads has two other
    // tasks to reach.
    DecodeAs(fail_handle, 33);
    Answer(2);
    EXPECT_TRUE(callback_.Await([](auto& seen) { return !seen.responses.empty(); }));
    // The response is recorded while the manager is still handling it; the drain lets it finish
    // with the whole batch.
    test::Drain(queue_);
  }

  test::TcpListener server_;
  test::LinkPeer peer_;
};

TEST_F(LongLinkTaskManagerTest, ATasksTimeOutAllowsForThoseSentAheadOfItInTheList) {
  ConnectAndDrop();
  Task send_only = MakeTask(3, 0, 1);
  send_only.send_only = true;
  // A lower priority number stands further ahead, and equals keep the order of their start. The
  // list becomes 2, 3, 1, 4.
  Start({MakeTask(1), MakeTask(2, 0, 0), send_only, MakeTask(4)});
  Connect();
  EXPECT_EQ(ReadRequests(4), (Ids{2, 3, 1, 4}));
  // An end reads as task id, error type, error code and fail handle. A task that only sends is
  // over once it has been sent.
  EXPECT_EQ(TakeEnds(), (Ends{{3, 0, 0, 0}}));
  EXPECT_EQ(finished_.at(3).end_err_code, 0);
  Start({MakeTask(5, 0, 2)});
  // Ends the tasks that are left, so that their records reach finished_.
  DestroyManager();

  // Task 4 has three ahead and gets 12'000 + 3 * 1500 = 16'500 ms. Task 5 comes later with
  // priority 2 and stands behind task 2 alone, so it gets 13'500 ms although 1 and 4 are in flight
  // as well.
  for (const auto& [taskid, ahead] : {std::pair{2, 0}, {3, 1}, {1, 2}, {4, 3}, {5, 1}}) {
    EXPECT_EQ(finished_.at(taskid).attempt.first_pkg_timeout, 12'000 + ahead * 1500) << taskid;
  }
  EXPECT_EQ(TakeEnds(), (Ends{{2, 9, -9, -14}, {5, 9, -9, -14}, {1, 9, -9, -14}, {4, 9, -9, -14}}));
}

TEST_F(LongLinkTaskManagerTest, WhileTheLinkIsDownEachTaskIsBuiltAndCheckedOnceAndAgainWhenItIsSent) {
  ConnectAndDrop();
  Start({MakeTask(1), MakeTask(2), MakeTask(kFloodingTask, 1)});
  // One more pass over the waiting tasks, which must not build them again. The refused task has
  // ended in spite of its retry.
  Pass(1000);
  EXPECT_EQ(TakeEnds(), (Ends{{kFloodingTask, 9, -4, -14}}));
  EXPECT_EQ(callback_.Seen().requests.size(), 3);

  Connect();
  EXPECT_EQ(ReadRequests(2), (Ids{1, 2}));
  // Three builds while the link was down, and one more for each of the two tasks now sent.
  EXPECT_EQ(callback_.Seen().requests.size(), 5);
}

TEST_F(LongLinkTaskManagerTest, ARequestWithoutABodyIsBuiltOnlyOnce) {
  Connect();
  // An empty body must not be taken for one that has yet to be built, or the callback would be
  // asked again.
  callback_.Change([](auto& script) { script.build_request = [](uint32_t, int&) { return std::string(); }; });
  Start({MakeTask(1)});
  EXPECT_EQ(ReadRequests(1), Ids{1});
  EXPECT_EQ(callback_.Seen().requests.size(), 1);
}

TEST_F(LongLinkTaskManagerTest, AuthenticationIsAskedForOncePerPassAndHoldsOnlyThoseThatNeedIt) {
  Connect();
  callback_.Change([](auto& script) { script.authed = false; });
  Start({NeedingAuth(MakeTask(1)), NeedingAuth(MakeTask(2)), MakeTask(3)});
  EXPECT_EQ(ReadRequests(1), Ids{3});
  // Starting a task causes a pass, and a pass asks once however many tasks wait. One query for
  // each waiting task would make five.
  EXPECT_EQ(callback_.Seen().auth_queries, 3);

  callback_.Change([](auto& script) { script.authed = true; });
  Pass(1000);
  EXPECT_EQ(ReadRequests(2), (Ids{1, 2}));
  Pass(1000);
  // The pass that sent both tasks asked once; the next finds nobody waiting for the answer and
  // does not ask.
  EXPECT_EQ(callback_.Seen().auth_queries, 4);
}

TEST_F(LongLinkTaskManagerTest, ABoundTaskTravelsOnItsOwnConnectionOrEnds) {
  Connect();
  // The key comes with the push that Sync sent inside Connect. An offset of 0 names the present
  // connection, 1 a connection that does not exist.
  const auto bound = [key = callback_.Seen().pushes.at(0).channel_key](uint32_t taskid, uint64_t offset) {
    Task task = MakeTask(taskid, 1);
    task.channel_key = key + offset;
    return task;
  };
  Start({bound(1, 1), MakeTask(2, 1), bound(3, 0)});
  EXPECT_EQ(ReadRequests(2), (Ids{2, 3}));
  EXPECT_EQ(TakeEnds(), (Ends{{1, 9, -14, -14}}));

  // Its retry ends although it stands behind one that goes on waiting.
  peer_.Close();
  // The closing is noticed outside the queue, so draining is not enough: both retries must have
  // been noted before the clock moves.
  ASSERT_TRUE(log_.Await("task end retry", 2));
  Pass(1000);
  // Task 2 stands first and waits for a new link, while task 3 cannot outlive the connection it
  // was bound to.
  EXPECT_EQ(TakeEnds(), (Ends{{3, 9, -14, -14}}));
}

TEST_F(LongLinkTaskManagerTest, APushOrAnUnknownIdAnswersNoTask) {
  Connect();
  Start({MakeTask(1)});
  ReadRequests(1);
  peer_.Send({test::kPushCmdId, 1, "push"});
  Answer(0);
  Answer(99);
  // Id 99 was sent last, so the other two packets have been dealt with by then, and the count
  // shows that they left no such line.
  ASSERT_TRUE(log_.Await("task no found task:99, cmdid:10, ect:0, errcode:0"));
  EXPECT_EQ(log_.Count("task no found"), 1);
  EXPECT_EQ(TakeEnds(), Ends{});

  DecodeAs(kTaskFailHandleNoError, 33);
  Answer(1);
  // The decoder's code travels with a success too, here 33 with error type 0.
  EXPECT_EQ(AwaitEnds(1), (Ends{{1, 0, 33, 0}}));
  EXPECT_EQ(network_reports_, (Outcomes{{0, 33}}));
  EXPECT_EQ(finished_.at(1).end_err_code, test::kEndAnswer);
  EXPECT_TRUE(log_.Contains("task end callback  long cmdid:10, err(0, 33, 0), svr(" + server_.ip() + ":" +
                            std::to_string(server_.port()) + ", DebugIP, ap.test), cli(, 127."));
}

// One row of the table below: what the decoder returns for the second of three tasks, the retries
// each of them has, and what must follow.
struct DecodeFailure {
  int fail_handle;
  int32_t retries;
  Ends ends;
  std::vector<test::Outcome> network_reports;
  bool drops_link;
};

class LongLinkDecodeFailureTest : public LongLinkTaskManagerTest, public testing::WithParamInterface<DecodeFailure> {};

TEST_P(LongLinkDecodeFailureTest, ReachesAsFarAsItsFailHandleSays) {
  const DecodeFailure& failure = GetParam();
  DecodeSecondOfThreeAs(failure.fail_handle, failure.retries);
  EXPECT_EQ(TakeEnds(), failure.ends);
  EXPECT_EQ(network_reports_, failure.network_reports);
  EXPECT_EQ(link().ConnectStatus(), failure.drops_link ? kLongLinkDisconnected : kLongLinkConnected);
  // The reset has to be logged exactly when the link was dropped.
  EXPECT_EQ(log_.Contains("_scene:10007"), failure.drops_link);
}

// Only the task whose response was decoded carries the code 33; the two that fail along with it
// get 0.
Ends AllThree(int fail_handle) { return {{1, 7, 0, fail_handle}, {2, 7, 33, fail_handle}, {3, 7, 0, fail_handle}}; }

// Handle -14 ends its own task even with a retry left. The others take all three along, and -1,
// -12 and -13 also drop the link. Of these -1 reports the decoder's code, while 5 keeps the link
// and reports itself.
INSTANTIATE_TEST_SUITE_P(, LongLinkDecodeFailureTest,
                         testing::Values(DecodeFailure{-14, 1, {{2, 7, 33, -14}}, {}, false},
                                         DecodeFailure{-1, 0, AllThree(-1), {{7, 33}}, true},
                                         DecodeFailure{-12, 0, AllThree(-12), {}, true},
                                         DecodeFailure{-13, 0, AllThree(-13), {}, true},
                                         DecodeFailure{5, 0, AllThree(5), {{7, 5}}, false}));

TEST_F(LongLinkTaskManagerTest, AfterABatchFailureRetriesPauseButFreshTasksDoNot) {
  DecodeSecondOfThreeAs(kTaskFailHandleNormal, 1);
  Connect();
  // One millisecond short of the pause, so the pass that the fresh task sets off must leave the
  // three retries alone.
  Pass(999);
  Start({MakeTask(4)});
  EXPECT_EQ(ReadRequests(1), Ids{4});
  Pass(1);
  EXPECT_EQ(ReadRequests(3), (Ids{1, 2, 3}));
}

TEST_F(LongLinkTaskManagerTest, ASuccessEndsThePauseOfRetries) {
  DecodeSecondOfThreeAs(kTaskFailHandleNormal, 1);
  Connect();
  // The failing decoder would otherwise stay in force for task 4 too.
  DecodeAs(kTaskFailHandleNoError, 0);
  Start({MakeTask(4)});
  ReadRequests(1);
  Answer(4);
  AwaitEnds(1);
  Start({MakeTask(5)});
  // The clock has not moved since the failure, so only the success can have released the three.
  EXPECT_EQ(ReadRequests(4), (Ids{1, 2, 3, 5}));
}

TEST_F(LongLinkTaskManagerTest, AfterAnExpiredSessionRetriesDoNotPause) {
  DecodeSecondOfThreeAs(kTaskFailHandleSessionExpired, 1);
  Connect();
  EXPECT_EQ(ReadRequests(3), (Ids{1, 2, 3}));
}

TEST_F(LongLinkTaskManagerTest, OfSeveralLateTasksTheLastInTheListNamesTheFailure) {
  Connect();
  // Its priority of 4 puts it behind task 1, although it is started first.
  Task impatient = MakeTask(2, 0, 4);
  impatient.server_process_cost = 1;
  Start({impatient, MakeTask(1)});
  ReadRequests(2);
  Pass(12'000);
  // Both are late after 12 s. Task 2 is the last in the list, so its code -502 goes to the network
  // report, and task 1 ends with 0.
  EXPECT_EQ(TakeEnds(), (Ends{{1, 6, 0, -1}, {2, 6, -502, -1}}));
  EXPECT_EQ(network_reports_, (Outcomes{{6, -502}}));
  EXPECT_TRUE(peer_.AwaitClose());
}

TEST_F(LongLinkTaskManagerTest, ATaskOutOfTimeTakesThoseInFlightWithIt) {
  Connect();
  callback_.Change([](auto& script) { script.authed = false; });
  Task never_sent = NeedingAuth(MakeTask(2, 5));
  never_sent.total_timetout = 1000;
  Start({MakeTask(1), never_sent, NeedingAuth(MakeTask(3))});
  ReadRequests(1);
  Pass(1000);
  // Five retries do not help task 2 once its total time is up. Task 1 was in flight and fails with
  // it, while task 3, not yet sent, goes on waiting.
  EXPECT_EQ(TakeEnds(), (Ends{{2, 9, -1, -15}, {1, 6, -1, -1}}));
  EXPECT_EQ(network_reports_, Outcomes{});
  EXPECT_TRUE(peer_.AwaitClose());
}

TEST_F(LongLinkTaskManagerTest, CancellingTheNoticesSparesPushesOnly) {
  const std::function<void()> kCancellers[] = {
      [&] { manager_->RetryTasks(kEctCodec, 0, kTaskFailHandleRetryAll, 0); },
      [&] {
        link().Disconnect(kDisconnectReset);
        manager_->RedoTasks();
      },
      [&] { manager_->ClearTasks(); },
  };
  for (const auto& cancel : kCancellers) {
    Connect();
    Start({MakeTask(1, 1)});
    ReadRequests(1);
    On([&] {
      log_.Clear();
      Answer(1);
      peer_.Push("survivor");
      // The link has read both packets but the queue is held up by this very block, so their
      // notices are still queued when cancel runs.
      ASSERT_TRUE(log_.Await("pack recv finish taskid:0, cmdid:100"));
      cancel();
    });
    test::Drain(queue_);
    EXPECT_EQ(callback_.Seen().pushes.back().body, "survivor");
    // Had the notice of the answer survived, it would have ended the task or found none with that
    // id.
    EXPECT_FALSE(log_.Contains("task error"));
    EXPECT_FALSE(log_.Contains("task no found"));
    EXPECT_EQ(TakeEnds(), Ends{});
    // Clears away the task that a retry or redo keeps, as the next round uses the same id.
    On([&] { manager_->StopTask(1); });
  }
}

TEST_F(LongLinkTaskManagerTest, TheLateFailureOfOneConnectionHitsNeitherTheNextNorItsTasks) {
  Connect();
  Start({MakeTask(1)});
  ReadRequests(1);
  On([&] {
    peer_.Send({.mark = test::PacketMark::kGarbage});
    // The link fails while the queue is busy, so the notice of it is delivered only after a new
    // connection and task 2 exist.
    ASSERT_TRUE(test::Eventually([&] { return link().ConnectStatus() == kLongLinkDisconnected; }));
    link().Disconnect(kDisconnectReset);
    ConnectWhileTheQueueIsBusy();
    manager_->StartTask(MakeTask(2));
  });
  EXPECT_EQ(ReadRequests(1), Ids{2});
  Answer(2);
  // Task 1 gets the old connection's error, and task 2 is answered on the new one.
  EXPECT_EQ(AwaitEnds(2), (Ends{{1, 6, kErrUnpack, -1}, {2, 0, 0, 0}}));
}

TEST_F(LongLinkTaskManagerTest, APushMayDestroyTheManager) {
  Connect();
  // Set after Connect, whose own push would already destroy the manager. The reset happens inside
  // a callback made on the queue's thread.
  callback_.Change([&](auto& script) { script.on_push = [&](auto&) { manager_.reset(); }; });
  Start({MakeTask(1)});
  peer_.Push("kick");
  EXPECT_EQ(AwaitEnds(1), (Ends{{1, 9, -9, -14}}));
}

}  // namespace
}  // namespace norq::transport
