/*
 * Gives the tests of both task managers a common base: a queue with its own thread, a stopped
 * clock, scripted callbacks and records of what the manager reports. A derived fixture builds
 * manager_ and then calls WireCommonHooks; tests go through Start, Pass and TakeEnds, which do
 * their work on the queue or wait for it. The finished records are static because a global hook
 * fills them.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "queue/message_queue_creater.h"
#include "runtime/shared_singleton.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"
#include "task_ends.h"
#include "transport/address/net_source.h"
#include "transport/support/fake_host.h"
#include "transport/support/recording_callback.h"
#include "transport/support/test_packets.h"
#include "transport/task/queued_task.h"
#include "transport/transport_logic.h"

namespace norq::test {

/// A task manager on a queue of its own, with every hook recorded. The records belong to the queue's thread: a test
/// reads them while the queue is idle.
template <class Manager>
class ManagerFixture : public testing::Test {
 protected:
  using Outcomes = std::vector<Outcome>;

  ManagerFixture() {
    finished_.clear();
    // emplace keeps the first record of a task id, so a second report for the same task would not
    // show here.
    transport::TaskFinishedReport = [](const transport::QueuedTask& record) {
      finished_.emplace(record.task.taskid, record);
    };
  }
  ~ManagerFixture() override { transport::TaskFinishedReport = default_report_; }
  // Runs before any destructor, so the manager goes on its own queue while the members of the
  // derived fixture still exist. A manager already destroyed by the test is no problem, as
  // resetting an empty optional does nothing.
  void TearDown() override { DestroyManager(); }

  void WireCommonHooks() {
    manager_->fun_callback_ = RecordInto(ends_);
    // Holds a bare pointer, so the manager must exist already and must not be built anew without
    // wiring it again.
    manager_->fun_notify_retry_all_tasks = std::bind_front(&Manager::RetryTasks, &*manager_);
    manager_->fun_anti_avalanche_check_ = [](const transport::Task& task, const void*, int) {
      return task.taskid != kFloodingTask;
    };
  }

  static transport::Task MakeTask(uint32_t taskid, int32_t retries = 0, int32_t priority = 3) {
    transport::Task task(taskid);
    task.cmdid = kRequestCmdId;
    task.cgi = "/cgi";
    task.retrycount = retries;
    task.priority = priority;
    return task;
  }

  static transport::Task NeedingAuth(transport::Task task) {
    task.need_authed = true;
    return task;
  }

  void On(const std::function<void()>& work) { RunOn(queue_, work); }
  void DestroyManager() {
    On([&] { manager_.reset(); });
  }

  void Start(const std::vector<transport::Task>& tasks) {
    On([&] {
      for (const transport::Task& task : tasks) EXPECT_TRUE(manager_->StartTask(task));
    });
  }

  void Pass(uint64_t milliseconds) {
    Drain(queue_);
    clock_.Advance(milliseconds);
    Drain(queue_);
  }

  /// The ends since the last call.
  Ends TakeEnds() {
    Ends ends;
    // Swapped on the queue's thread, which is the one that adds to the record.
    On([&] { ends.swap(ends_); });
    return ends;
  }

  void DecodeAs(int fail_handle, int code) {
    // Stays in force for all later responses until replaced. The values are copied, as the script
    // outlives this call.
    callback_.Change([=](auto& script) {
      script.decode_response = [=](uint32_t, const std::string&, int& error_code) {
        error_code = code;
        return fail_handle;
      };
    });
  }

  /// The limits refuse it.
  static constexpr uint32_t kFloodingTask = 666;
  static inline std::map<uint32_t, transport::QueuedTask> finished_;

  // Initialised before the constructor's body puts the recording hook in place, so it holds the
  // former one.
  const decltype(transport::TransportApiTable::TaskFinishedReport) default_report_ = transport::TaskFinishedReport;
  ManualClock clock_;
  LogCapture log_;
  FakeHost host_;
  RecordingCallback callback_;
  const std::shared_ptr<ActiveLogic> active_logic_ = SharedSingleton<ActiveLogic>::Get();
  transport::NetSource net_source_{*active_logic_};
  transport::DynamicTimeout dyn_timeout_;
  MessageQueue::MessageQueueCreater creater_{true, "tasks"};
  const MessageQueue::QueueId_t queue_ = creater_.GetMessageQueue();
  Ends ends_;
  Outcomes network_reports_;
  // Declared last and so destroyed first, as it is built from the members above.
  std::optional<Manager> manager_;
};

}  // namespace norq::test
