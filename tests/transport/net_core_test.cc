// Which tasks the transport takes, and what becomes of them when it is rebuilt or destroyed.

#include "transport/net_core.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>

#include "app/active_logic.h"
#include "app/base_event.h"
#include "runtime/shared_singleton.h"
#include "support/http_server.h"
#include "transport/connect_profile.h"
#include "transport/support/transport_fixture.h"

namespace norq::transport {
namespace {

using test::LinkPeer;
using test::Outcome;
using testing::IsEmpty;

using Core = test::TransportFixture;

// The outcome of a task that is ended because the transport was rebuilt or destroyed under it. It
// differs from the default Outcome{}, which stands for success.
constexpr Outcome kReset{9, -9};
/// How long another thread is given to do what it must not.
constexpr std::chrono::milliseconds kChanceToGoWrong{50};

// Goes through the weak pointer, so that asking does not itself keep the core alive while a test
// waits for it to disappear.
bool CoreExists() { return !SharedSingleton<NetCore>::GetWeak().expired(); }

TEST_F(Core, EndsATaskThatCannotStartAtOnce) {
  SetLongLink(kLinkHost, {}, "");  // The link stays down.
  // With no network, the last row must end with -6, while the rows without a code show that tasks
  // not marked as sensitive are kept and wait.
  test::TestEnvironment::Change([](auto& world) { world.network = kNoNet; });
  const struct {
    // Each row alters a fresh long task that would otherwise be kept. Limits come in pairs, the
    // last value taken and the first refused: 120'000 is kept, 120'001 ends with -12.
    void (*change)(Task&);
    // Empty if the task must stay in the core, otherwise the code of its end, whose kind is 9 in
    // each row.
    std::optional<int> code;
  } kCases[] = {
      {[](Task& task) { task.server_process_cost = 120'000; }, std::nullopt},
      {[](Task& task) { task.server_process_cost = 120'001; }, -12},
      {[](Task& task) { task.retrycount = 30; }, std::nullopt},
      {[](Task& task) { task.retrycount = 31; }, -12},
      {[](Task& task) { task.total_timetout = 600'000; }, std::nullopt},
      {[](Task& task) { task.total_timetout = 600'001; }, -12},
      {[](Task& task) { task.channel_select = 0; }, -5},
      {[](Task& task) { task.cmdid = 0; }, -5},
      {[](Task& task) { task.channel_select = kChannelShort; }, -5},
      {[](Task& task) { task.channel_select = kChannelBoth; }, std::nullopt},
      {[](Task& task) { task.channel_select = 4; }, -3},
      {[](Task& task) { (task = ShortTask()).send_only = true; }, -3},
      {[](Task& task) { task.network_status_sensitive = true; }, -6},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(&row - kCases);
    Task task = LongTask();
    row.change(task);
    EXPECT_EQ(HasTask(Start(task)), !row.code);
    // The end is read without waiting, so a refused task must have been reported by the time
    // HasTask has answered.
    EXPECT_EQ(app_.EndOf(task.taskid), row.code ? std::optional(Outcome{9, *row.code}) : std::nullopt);
  }
}

TEST_F(Core, TrustsAConnectedLinkOverTheLackOfANetwork) {
  LinkPeer peer = Connect();
  // The network goes away after the link has connected. The same flag gave -6 in the test above,
  // where the link was down.
  test::TestEnvironment::Change([](auto& world) { world.network = kNoNet; });
  Task task = LongTask();
  task.network_status_sensitive = true;
  Start(task);
  EXPECT_EQ(peer.ReadRequest().taskid, task.taskid);
}

TEST_F(Core, LetsAnEmbeddingApplicationChangeTasksAndHoldBackEnds) {
  test::RunOn(queue(), [] {
    const auto core = SharedSingleton<NetCore>::Get();
    // A send-only task needs no response. That is why the task below ends with success although
    // the peer never answers.
    core->task_start_hook = [](Task& task) { task.send_only = true; };
    // The hook's result decides whether the application hears of the end: with priority 0 it
    // returns 0, and the end is held back.
    core->task_callback_hook = [](int, ErrCmdType, int, int, const Task& task) { return task.priority; };
  });
  const LinkPeer peer = Connect();
  Task held_back = LongTask();
  held_back.priority = 0;
  EXPECT_FALSE(HasTask(Start(held_back)));
  // This task's end does reach the application, so the silence about the first one comes from the
  // hook's result and not from a lost callback.
  EXPECT_EQ(app_.AwaitEnd(Start(LongTask())), Outcome{});
  EXPECT_EQ(app_.EndOf(held_back.taskid), std::nullopt);
}

TEST_F(Core, TakesNothingOnceItIsDestroyed) {
  baseevent::NotifyDestroy();
  // The two questions answer false without a log line, while StartTask and MakeSureLongLinkConnect
  // below log one each, which makes the count of 2.
  EXPECT_FALSE(HasTask(1));
  EXPECT_FALSE(IsLongLinkReady());
  EXPECT_FALSE(log_.Contains("transport uncreate"));

  EXPECT_FALSE(StartTask(LongTask()));
  MakeSureLongLinkConnect();
  EXPECT_EQ(log_.Count("transport uncreate"), 2);
  // None of the calls above may bring the core back. Only a create does that.
  EXPECT_FALSE(CoreExists());
  EXPECT_THAT(app_.Seen().ends, IsEmpty());
}

TEST_F(Core, WhenBackedUpRefusesNewTasksAndLosesNothingElse) {
  LinkPeer peer = Connect();
  const uint32_t answered = Start(LongTask());
  const uint32_t stopped = Start(LongTask());
  // Kept for later: the answer to the first task is to arrive while the queue is stalled and full.
  const test::Packet request = peer.ReadRequest();
  Receive(peer);

  size_t accepted = 0;
  {
    // While this lives, nothing leaves the queue, so the loop fills it until StartTask refuses.
    // The bound in the loop ends it should no refusal come, and then the next expectation fails.
    const test::QueueStall stall(queue());
    while (StartTask(Task()) && accepted <= MessageQueue::MAX_MQ_SIZE) ++accepted;
    EXPECT_LE(accepted, MessageQueue::MAX_MQ_SIZE);
    // The stop, the answer and the push all come after the queue has refused a task. None of them
    // may be dropped, as the checks below the block show.
    StopTask(stopped);
    peer.Answer(request);
    peer.Push("news");
  }
  Drain();  // Searching the log meanwhile would keep the queue from writing to it.
  Settle(peer);
  EXPECT_EQ(app_.EndOf(answered), Outcome{});
  EXPECT_FALSE(HasTask(stopped));
  EXPECT_EQ(app_.Seen().pushes.size(), 1);
  // One end for each task accepted into the full queue, plus the one for the answered task. The
  // stopped task gets none, so 100 accepted tasks would make 101 ends.
  EXPECT_EQ(app_.Seen().ends.size(), accepted + 1);
  EXPECT_TRUE(StartTask(LongTask()));
}

TEST_F(Core, AReleaseWhileTheQueueIsFullIsQueuedBehindItAndCarriedOut) {
  // Taken while the core still exists, since it is the only way to watch its end later. The
  // temporary pointer is dropped at the end of the statement and does not hold the core.
  const std::shared_future<void> gone = SharedSingleton<NetCore>::Get()->Gone();
  size_t accepted = 0;
  {
    const test::QueueStall stall(queue());
    while (StartTask(LongTask()) && accepted <= MessageQueue::MAX_MQ_SIZE) ++accepted;
    // The last holder lets go on a thread that must not wait for the queue.
    auto released = std::async(std::launch::async, [] { SharedSingleton<NetCore>::Destroy(); });
    // Destroy must return although the queue is stalled. The stall outlives this future, so a
    // Destroy that waited for the queue could not finish here.
    EXPECT_EQ(released.wait_for(test::kPatience), std::future_status::ready);
    // The core is still there: its destruction waits behind the tasks that were accepted before
    // it.
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  EXPECT_EQ(gone.wait_for(test::kPatience), std::future_status::ready);
  // The accepted tasks came first in the queue, so none is lost with the core; each ends with the
  // reset.
  EXPECT_EQ(app_.Seen().ends.size(), accepted);
  for (const test::TaskEnd& end : app_.Seen().ends) EXPECT_EQ(end.outcome, kReset);
}

TEST_F(Core, ARebuildEndsEveryTaskAndLeavesAFreshTransport) {
  // Never completes a response, so the short task is still running when the rebuild comes.
  const test::HttpServer web(test::HttpReply::Stall());
  SetShortlink(web.port(), web.ip());
  // Together with need_authed this holds the first task back before it is sent.
  app_.Change([](auto& script) { script.authed = false; });
  LinkPeer peer = Connect();
  Task waiting = LongTask();
  waiting.need_authed = true;
  Task in_flight = LongTask();
  // Retries and time are left on purpose: a reset must end the task and not count as a failure to
  // be retried.
  in_flight.retrycount = 3;
  in_flight.total_timetout = 60'000;
  // Three stages at once: waiting for authentication, sent on the long link, and running on a
  // short link. A fourth task follows that the core has only just accepted.
  const uint32_t tasks[] = {Start(waiting), Start(in_flight), Start(ShortTask())};
  Receive(peer);
  const uint32_t just_accepted = Start(LongTask());

  RebuildNetCore();
  // No waiting here: all the ends must have been reported when RebuildNetCore returns.
  for (const uint32_t taskid : tasks) EXPECT_EQ(app_.EndOf(taskid), kReset);
  EXPECT_EQ(app_.EndOf(just_accepted), kReset);
  EXPECT_TRUE(peer.AwaitClose());
  EXPECT_FALSE(IsLongLinkReady());

  const uint32_t next = Start(LongTask());
  // The old connection is closed, so the new core has to open another before it can send the next
  // task.
  peer = LinkPeer(server_.Accept());
  peer.Answer(peer.ReadRequest());
  EXPECT_EQ(app_.AwaitEnd(next), Outcome{});
  EXPECT_THAT(log_.Fatals(), IsEmpty());
}

TEST_F(Core, ARebuildFromAPushTakesEffectAtOnceAndEndsTheTasksNotYetStarted) {
  LinkPeer peer = Connect();
  const uint32_t in_flight = Start(LongTask());
  Receive(peer);
  // Created out here so that its id is known to the script and to the checks in it.
  const Task not_yet_started = LongTask();
  std::atomic<bool> rebuilt = false;
  app_.Change([&](auto& script) {
    script.on_push = [&](const test::Push&) {
      // The push is being handled on the transport's queue, so this task can only be queued behind
      // it and has not started when the rebuild comes.
      Start(not_yet_started);
      RebuildNetCore();
      // Still inside the push callback: the rebuild does not wait for the callback to return
      // before it ends the tasks.
      EXPECT_EQ(app_.EndOf(in_flight), kReset);
      EXPECT_EQ(app_.EndOf(not_yet_started.taskid), kReset);
      rebuilt = true;
    };
  });
  // Both pushes go out in one write, so the second may already be with the old link when the first
  // one rebuilds. It must not be delivered, hence the single push counted at the end.
  peer.Write(test::Encode({test::kPushCmdId, 0, "kick"}) + test::Encode({test::kPushCmdId, 0, "too late"}));
  ASSERT_TRUE(test::Eventually([&] { return rebuilt.load(); }));

  EXPECT_TRUE(peer.AwaitClose());
  peer = Connect();
  EXPECT_EQ(app_.Seen().pushes.size(), 1);
}

TEST_F(Core, ARebuildFromATasksEndLetsItsManagerFinishFirst) {
  LinkPeer peer = Connect();
  // An earlier push that was left by an exception must not make this count as a rebuild from a push.
  app_.Change([](auto& script) { script.on_push = [](const test::Push&) { throw std::runtime_error("refused"); }; });
  peer.Push("news");
  Settle(peer);

  const uint32_t answered = Start(LongTask());
  const uint32_t other = Start(LongTask());
  app_.Change([&](auto& script) {
    script.on_task_end = [this, answered, other](const test::TaskEnd& end) {
      // The rebuild ends the other task too and calls this script again. The check keeps that
      // second call from rebuilding once more.
      if (end.taskid != answered) return;
      RebuildNetCore();
      // Unlike a rebuild from a push, this one is put off: the other task has no end yet while the
      // manager is still reporting this one.
      EXPECT_EQ(app_.EndOf(other), std::nullopt);
    };
  });
  peer.Answer(peer.ReadRequest());
  EXPECT_EQ(app_.AwaitEnd(other), kReset);
  // The answered task keeps its success. The rebuild must not end it a second time with a reset.
  EXPECT_EQ(app_.EndOf(answered), Outcome{});
}

TEST_F(Core, AForegroundChangeDuringItsConstructionConnectsOnlyOnceAllIsWired) {
  // Removes the fixture's core, so that the create below runs the construction with the account
  // hook in place.
  baseevent::NotifyDestroy();
  SetForeground(false);
  host_.OnAccountQuery([this] {
    // Takes the hook away first, so that later account queries pass through and the change happens
    // once.
    host_.OnAccountQuery(nullptr);
    SetForeground(true);
    // The construction is held here for the whole wait. A connect logged in that time would have
    // started on a core that is only partly wired.
    EXPECT_FALSE(test::Eventually([&] { return log_.Contains("made interval connect"); }, kChanceToGoWrong));
  });
  baseevent::NotifyCreate();
  ASSERT_TRUE(AwaitLinkState(kLongLinkConnected));
  // Exactly one attempt: the foreground change must be neither lost nor turned into a second
  // connect.
  EXPECT_THAT(app_.Seen().link_states, testing::ElementsAre(kLongLinkConnecting, kLongLinkConnected));
}

TEST_F(Core, ADestroyWaitsForASlotThatIsRunningOnAnotherThread) {
  // Lets earlier work on the queue finish, so that it does not set off the hook installed below.
  Drain();
  std::future<void> destroyed;
  // It is the timing sync's slot that asks.
  host_.OnAccountQuery([&] {
    host_.OnAccountQuery(nullptr);
    // Runs on another thread, because the slot below stays on this one until the wait has timed
    // out.
    destroyed = std::async(std::launch::async, baseevent::NotifyDestroy);
    EXPECT_EQ(destroyed.wait_for(kChanceToGoWrong), std::future_status::timeout);
  });
  SharedSingleton<ActiveLogic>::Get()->ActiveChanged(true);
  // The slot has returned, so the destroy can finish. A lasting deadlock would show as a hang
  // here.
  destroyed.get();
}

TEST_F(Core, ADestroyWaitsForAPushThatRebuildsAndWinsOverIt) {
  LinkPeer peer = Connect();
  std::atomic<bool> returned = false;
  app_.Change([&](auto& script) {
    script.on_push = [&](const test::Push&) {
      // Waits until the destroy has made the core unreachable. The rebuild then comes too late and
      // must not create a new one.
      EXPECT_TRUE(test::Eventually([] { return !CoreExists(); }));
      RebuildNetCore();
      returned = true;
    };
  });
  peer.Push("kick");
  // Makes sure that the callback is running before the destroy begins, so that there is something
  // to wait for.
  ASSERT_TRUE(app_.Await([](const auto& seen) { return !seen.pushes.empty(); }));

  baseevent::NotifyDestroy();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(CoreExists());
}

TEST_F(Core, EveryTaskAcceptedFromOtherThreadsHasEndedWhenADestroyReturns) {
  // With the link down no task can be answered, so the ends counted below come from the destroy.
  SetLongLink(kLinkHost, {}, "");
  for (int round = 0; round < 20; ++round) {
    // The ends of earlier rounds stay in the record, so each round counts from here.
    const size_t ended_before = app_.Seen().ends.size();
    baseevent::NotifyCreate();
    std::atomic<size_t> accepted = 0;
    size_t ended = 0;
    {
      const auto start_tasks = [&] {
        // A thread stops at its first refusal or after 200 tasks, so a round has at most 400.
        for (int i = 0; i < 200 && StartTask(LongTask()); ++i) ++accepted;
      };
      const std::jthread threads[] = {std::jthread(start_tasks), std::jthread(start_tasks)};
      while (accepted == 0) std::this_thread::yield();
      baseevent::NotifyDestroy();
      // Read as soon as the destroy returns, while the threads may still be running. An end that
      // came later would be missing from the count.
      ended = app_.Seen().ends.size() - ended_before;
    }
    // Compared only after the block has joined the threads: a task may be accepted a moment before
    // its thread counts it.
    ASSERT_EQ(ended, accepted);
  }
}

TEST_F(Core, PassesOnOnlyItsOwnTraffic) {
  baseevent::NetworkDataChangeSignal()("norq::comm", 1, 2);
  baseevent::NetworkDataChangeSignal()(nullptr, 3, 4);
  // Of the three signals only this one carries the transport's own name, so the application sees
  // 10 and 20 and nothing of the others.
  baseevent::NetworkDataChangeSignal()("norq::transport", 10, 20);
  EXPECT_EQ(app_.Seen().bytes_sent, 10);
  EXPECT_EQ(app_.Seen().bytes_received, 20);
  EXPECT_EQ(log_.Fatals().size(), 1);
}

// No fixture here, so no application callback is set. Both calls must return a failure instead of
// calling through a null pointer.
TEST(Upcalls, WithoutAnApplicationLogAnAssertionAndFail) {
  const test::LogCapture log;
  AutoBuffer buffer;
  int code = 0;
  EXPECT_FALSE(Req2Buf(1, nullptr, buffer, buffer, code, kChannelLong));
  EXPECT_EQ(Buf2Resp(1, nullptr, buffer, buffer, code, kChannelLong), kTaskFailHandleFinal);
  EXPECT_EQ(log.Count("sg_callback != NULL"), 2);
}

TEST(Records, OnlyATaskWithoutAnIdTakesTheNextOne) {
  const Task first;
  EXPECT_EQ(Task(0).taskid, 0);
  // If Task(0) had used up an id, this would be first.taskid + 2.
  EXPECT_EQ(Task().taskid, first.taskid + 1);
}

TEST(Records, AProfilesResetKeepsTheProxyAndResetsTheExtension) {
  struct Extension : ProfileExtension {
    MOCK_METHOD(void, Reset, (), (override));
  };
  const auto extension = std::make_shared<Extension>();
  // One address and index 0, so that the return to an empty list and index -1 can be seen.
  ConnectProfile profile{.ip_items = {{}}, .index = 0, .profile_extension = extension, .proxy_info = {.host = "proxy"}};
  EXPECT_CALL(*extension, Reset);
  profile.Reset();
  EXPECT_THAT(profile.ip_items, IsEmpty());
  EXPECT_EQ(profile.index, -1);
  // The extension stays the same object; its own Reset is called instead of replacing it.
  EXPECT_EQ(profile.profile_extension, extension);
  EXPECT_EQ(profile.proxy_info.host, "proxy");
}

}  // namespace
}  // namespace norq::transport
