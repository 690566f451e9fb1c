/*
 * Drives a ShortLinkTaskManager with fake workers in place of connections. The replaced factory
 * makes one for each attempt, the worker enters itself in a map by task id, and the test then
 * plays its callbacks to finish, fail or feed it. The map also shows which tasks are running,
 * since a deleted worker leaves it. Retries and time-outs come about by moving the clock with
 * Pass.
 */
#include "transport/task/short_link_task_manager.h"

#include <map>
#include <vector>

#include "manager_fixture.h"
#include "transport/shortlink/short_link_interface.h"

namespace norq::transport {
namespace {

using test::Ends;

/// A worker without a connection, whose callbacks the test makes.
class FakeWorker : public ShortLinkInterface {
 public:
  FakeWorker(uint32_t taskid, bool proxy) : use_proxy(proxy), taskid_(taskid) { alive[taskid] = this; }
  // Erases by task id alone, so the old worker of a task must be gone before its next one is made.
  ~FakeWorker() override { alive.erase(taskid_); }

  void SendRequest(AutoBuffer& body, AutoBuffer&) override {
    EXPECT_EQ(body.View(), test::RequestOf(taskid_));
    // Reports the request as sent at once, within the call, so a task counts as sent as soon as
    // its worker is started.
    OnSend(this);
  }

  void Finish(ErrCmdType type, int status, bool cancel_retry = false) {
    AutoBuffer body = AutoBuffer::CopyOf("answer");
    AutoBuffer extension;
    ConnectProfile profile;
    // The same body comes with failures too; only the type, the status and cancel_retry tell the
    // outcomes apart.
    OnResponse(this, type, status, body, extension, cancel_retry, profile);
  }

  static inline std::map<uint32_t, FakeWorker*> alive;  ///< By task id.
  const bool use_proxy;

 private:
  const uint32_t taskid_;
};

class ShortLinkTaskManagerTest : public test::ManagerFixture<ShortLinkTaskManager> {
 protected:
  using Ids = std::vector<uint32_t>;

  ShortLinkTaskManagerTest() {
    // Captures nothing, which is why factory_fails_ is static. A null result stands for a worker
    // that could not be made.
    ShortLinkChannelFactory::Create = [](MessageQueue::QueueId_t, NetSource&, const Task& task,
                                         bool use_proxy) -> ShortLinkInterface* {
      return factory_fails_ ? nullptr : new FakeWorker(task.taskid, use_proxy);
    };
    manager_.emplace(net_source_, dyn_timeout_, queue_);
    WireCommonHooks();
    manager_->fun_shortlink_response_ = [](int) {};
    manager_->fun_notify_network_err_ = [this](int, ErrCmdType type, int code, auto&&...) {
      network_reports_.push_back({type, code});
    };
  }
  ~ShortLinkTaskManagerTest() override { ShortLinkChannelFactory::Create = default_create_; }

  // Throws if the task has no worker at the moment.
  static FakeWorker& Worker(uint32_t taskid) { return *FakeWorker::alive.at(taskid); }

  static Ids Running() {
    // In the order of the ids, not of the starts, as the map is sorted.
    Ids ids;
    for (const auto& entry : FakeWorker::alive) ids.push_back(entry.first);
    return ids;
  }

  void Finish(uint32_t taskid, ErrCmdType type = kEctOK, int status = 200, bool cancel_retry = false) {
    FakeWorker& worker = Worker(taskid);
    // Drained afterwards, because the manager gets a worker's callbacks through the queue and not
    // within Finish.
    On([&] { worker.Finish(type, status, cancel_retry); });
    test::Drain(queue_);
  }

  static inline bool factory_fails_ = false;
  const decltype(ShortLinkChannelFactory::Create) default_create_ = ShortLinkChannelFactory::Create;
};

TEST_F(ShortLinkTaskManagerTest, TheDecodersAnswerDecidesTheEndAndTheNetworkReport) {
  const struct {
    int handle;
    int32_t retries;
    int type;
    Outcomes reports;
  } kCases[] = {
      {0, 1, 0, {{0, 33}}}, {-14, 1, 7, {}}, {-1, 0, 7, {{7, -1}}}, {-15, 1, 7, {{7, -15}}}, {5, 0, 7, {{7, 5}}}};
  uint32_t taskid = 0;
  for (const auto& c : kCases) {
    DecodeAs(c.handle, 33);
    Start({MakeTask(++taskid, c.retries)});
    Finish(taskid);
    EXPECT_EQ(TakeEnds(), (Ends{{taskid, c.type, 33, c.handle}}));
    // Taken and emptied, so that each case sees its own reports only.
    EXPECT_EQ(std::exchange(network_reports_, {}), c.reports) << c.handle;
    EXPECT_EQ(finished_.at(taskid).end_err_code, c.handle == 0 ? test::kEndAnswer : 33);
  }
  EXPECT_EQ(Running(), Ids{});
}

TEST_F(ShortLinkTaskManagerTest, RetriesPauseAndTheLastOneTriesTheOtherProxyChoiceWhichStaysIfItWorks) {
  Start({MakeTask(1, 2)});
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(Worker(1).use_proxy);
    Pass(1);
    Finish(1, kEctTransport, 10054);
    // Still within the pause, so the failed worker is gone and no new one exists.
    Pass(999);
    EXPECT_EQ(Running(), Ids{});
    Pass(1000);
  }
  // The third attempt is the last of a task with two retries, and it alone leaves the proxy out.
  EXPECT_FALSE(Worker(1).use_proxy);
  EXPECT_EQ(manager_->ConsecutiveFailCount(), 2);
  Finish(1);
  EXPECT_EQ(manager_->ConsecutiveFailCount(), 0);
  EXPECT_EQ(finished_.at(1).attempts.size(), 3);
  EXPECT_EQ(finished_.at(1).attempts[1].err_code, 10054);

  // A new task starts with the choice that worked, without having failed first.
  Start({MakeTask(2)});
  EXPECT_FALSE(Worker(2).use_proxy);
}

TEST_F(ShortLinkTaskManagerTest, OnlyATransportFailureCanRuleRetriesOutAndOnlyAFailedConnectIsASample) {
  Start({MakeTask(1, 1), MakeTask(2, 1), MakeTask(3, 1)});
  Finish(1, kEctTransport, 10054, /*cancel_retry=*/true);
  Finish(2, kEctHttpResponse, 404, /*cancel_retry=*/true);
  // Neither the broken transfer nor the 404 has given a sample for the time-outs; the failed
  // connect below does.
  EXPECT_FALSE(log_.Contains("task_status:"));
  Finish(3, kEctTransport, kErrConnectFailed);
  EXPECT_TRUE(log_.Contains("task_status:-1"));
  // Task 2 asked for no retry as well, but its failure was not one of the transport, so it is
  // tried again and does not end.
  EXPECT_EQ(TakeEnds(), (Ends{{1, 4, 10054, -1}}));
}

TEST_F(ShortLinkTaskManagerTest, EachTaskTimesOutAlone) {
  Start({MakeTask(1), MakeTask(2), MakeTask(3)});
  std::map<int, Ends> ends_by_second;
  // Task 2 gets data once and then no more, task 3 gets some every second, and task 1 gets none.
  Worker(2).OnRecv(&Worker(2), 1, 1);
  for (int second = 1; second <= 20; ++second) {
    Worker(3).OnRecv(&Worker(3), second, second);
    Pass(1000);
    if (Ends ends = TakeEnds(); !ends.empty()) ends_by_second[second] = ends;
  }
  EXPECT_EQ(ends_by_second,
            (std::map<int, Ends>{{8, {{2, 5, -501, -1}}}, {12, {{1, 5, -500, -1}}}, {20, {{3, 9, -1, -15}}}}));
  EXPECT_EQ(network_reports_, (Outcomes{{5, -501}, {5, -500}, {9, -1}}));
  // 12'000 + 2 * 1500 ms.
  EXPECT_EQ(finished_.at(3).attempt.first_pkg_timeout, 15'000) << "two tasks were running ahead of it";
}

TEST_F(ShortLinkTaskManagerTest, RetryAllFailsEveryRunningTaskAndGivesOnlyItsSourceTheCode) {
  Start({MakeTask(1), MakeTask(2), MakeTask(3, 1)});
  DecodeAs(kTaskFailHandleRetryAll, 33);
  Finish(2);
  // Task 3 fails too, but it has a retry and so does not show up among the ends.
  EXPECT_EQ(TakeEnds(), (Ends{{1, 7, 0, -12}, {2, 7, 33, -12}}));
  EXPECT_EQ(Running(), Ids{});
  Pass(1000);
  EXPECT_EQ(Running(), Ids{3});
}

TEST_F(ShortLinkTaskManagerTest, AnExpiredSessionRetriesAtOnceAndOnlyWhatNeedsAuthentication) {
  Start({MakeTask(1), NeedingAuth(MakeTask(2)), NeedingAuth(MakeTask(3, 1))});
  DecodeAs(kTaskFailHandleSessionExpired, 33);
  Finish(3);
  EXPECT_EQ(TakeEnds(), (Ends{{2, 7, 0, -13}}));
  // No time has passed, so task 3 already has its new worker. Task 1 needs no authentication and
  // keeps the one it had.
  EXPECT_EQ(Running(), (Ids{1, 3}));
  // Three first requests and the second one of task 3.
  EXPECT_EQ(callback_.Seen().requests.size(), 4);
}

TEST_F(ShortLinkTaskManagerTest, ATaskWaitsForAuthenticationAndForAWorker) {
  callback_.Change([](auto& script) { script.authed = false; });
  factory_fails_ = true;
  Start({NeedingAuth(MakeTask(1)), MakeTask(2)});
  // Static, so it has to be set back or it would last into later tests.
  factory_fails_ = false;
  EXPECT_EQ(Running(), Ids{});
  Pass(1000);
  // The factory works again, but task 1 still lacks its authentication.
  EXPECT_EQ(Running(), Ids{2});
  callback_.Change([](auto& script) { script.authed = true; });
  Pass(1000);
  EXPECT_EQ(Running(), (Ids{1, 2}));
}

TEST_F(ShortLinkTaskManagerTest, RefusedTasksGetNoWorker) {
  Task send_only = MakeTask(1);
  send_only.send_only = true;
  // Turned down at the start, so no end is reported for it. The flooding task is accepted first
  // and then ended by the limit.
  On([&] { EXPECT_FALSE(manager_->StartTask(send_only)); });
  Start({MakeTask(kFloodingTask, 1)});
  EXPECT_EQ(TakeEnds(), (Ends{{kFloodingTask, 9, -4, -14}}));
  EXPECT_EQ(Running(), Ids{});
}

TEST_F(ShortLinkTaskManagerTest, TheQueuedCallbacksOfADeletedWorkerNeverArrive) {
  Start({MakeTask(1), MakeTask(2)});
  On([&] {
    // Both callbacks are queued behind this block, and both workers are deleted before their turn
    // comes, one by StopTask and one by ClearTasks.
    Worker(1).Finish(kEctOK, 200);
    Worker(2).Finish(kEctOK, 200);
    EXPECT_TRUE(manager_->StopTask(1));
    manager_->ClearTasks();
    manager_->StartTask(MakeTask(3));
  });
  test::Drain(queue_);
  EXPECT_EQ(TakeEnds(), Ends{});
  EXPECT_EQ(Running(), Ids{3});
  // A callback that still arrived would look for a task that is no longer there.
  EXPECT_FALSE(log_.Contains("task no found"));
}

TEST_F(ShortLinkTaskManagerTest, ARedoCostsARetryAndDestructionEndsTheRest) {
  Start({MakeTask(1), MakeTask(2, 1)});
  On([&] { manager_->RedoTasks(); });
  Start({MakeTask(3, 1)});
  DestroyManager();
  // Task 1 has no retry to pay for the redo and ends at once. Task 2 pays with its only one and is
  // still there, like task 3, when the manager goes.
  EXPECT_EQ(TakeEnds(), (Ends{{1, 9, -7, -1}, {2, 9, -9, -14}, {3, 9, -9, -14}}));
  EXPECT_EQ(Running(), Ids{});
}

}  // namespace
}  // namespace norq::transport
