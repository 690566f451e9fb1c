/*
 * Drives a `ZombieTaskManager` on a queue of its own under a manual clock, so that seconds pass
 * only through `PassSeconds`. Tasks go in through `Keep` and come out either as a start or as an
 * end, each of which a callback records for comparison. Calls to the keeper are made on its queue
 * through `On`.
 */
#include "transport/task/zombie_task_manager.h"

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "queue/message_queue_creater.h"
#include "support/manual_clock.h"
#include "support/wait.h"
#include "task_ends.h"

namespace norq::transport {
namespace {

using test::Ends;
/// Task ids with the time that they have left.
using Starts = std::vector<std::pair<uint32_t, int32_t>>;

class ZombieTaskManagerTest : public testing::Test {
 protected:
  ZombieTaskManagerTest() {
    keeper_->fun_callback_ = test::RecordInto(ends_);
    keeper_->fun_start_task_ = [this](const Task& task) {
      // `Keep` saves two retries, yet the task must come back with none, its total timeout cut to
      // the time left.
      EXPECT_EQ(task.retrycount, 0);
      starts_.emplace_back(task.taskid, task.total_timetout);
    };
  }

  void On(const std::function<void()>& work) { test::RunOn(queue_, work); }

  void Keep(uint32_t taskid, int32_t time_left_ms, int32_t priority = 3) {
    Task task(taskid);
    task.retrycount = 2;
    task.priority = priority;
    // The 500 ms reported as already spent are added here, so exactly `time_left_ms` remains.
    task.total_timetout = time_left_ms + 500;
    On([&] { EXPECT_TRUE(keeper_->SaveTask(task, 500)); });
  }

  void PassSeconds(int seconds) {
    // Single steps with a drain after each let timed work run at its own second instead of once
    // after a long jump.
    for (int i = 0; i < seconds; ++i) {
      clock_.Advance(1000);
      test::Drain(queue_);
    }
  }

  test::ManualClock clock_;
  MessageQueue::MessageQueueCreater creater_{true, "keeper"};
  const MessageQueue::QueueId_t queue_ = creater_.GetMessageQueue();
  Ends ends_;
  Starts starts_;
  // Declared last and so destroyed first, while the queue and the vectors that its callbacks write
  // to still exist.
  std::optional<ZombieTaskManager> keeper_{std::in_place, queue_};
};

TEST_F(ZombieTaskManagerTest, TakesOnlyTasksWithTimeLeftThatAreNotSensitive) {
  const struct {
    int32_t total;
    uint32_t cost;
    // The last two rows guard the subtraction: in 32 signed bits, a cost of UINT32_MAX would act
    // as -1, and INT32_MIN - 1 would wrap to a large positive time.
    bool sensitive, taken;
  } kCases[] = {{30'000, 29'999, false, true}, {30'000, 30'000, false, false},     {30'000, 0, true, false},
                {-1, 0, false, false},         {30'000, UINT32_MAX, false, false}, {INT32_MIN, 1, false, false}};
  On([&] {
    for (const auto& c : kCases) {
      Task task;
      task.total_timetout = c.total;
      task.network_status_sensitive = c.sensitive;
      EXPECT_EQ(keeper_->SaveTask(task, c.cost), c.taken) << c.total << " " << c.cost;
      EXPECT_EQ(keeper_->HasTask(task.taskid), c.taken);
    }
  });
}

TEST_F(ZombieTaskManagerTest, ARedoStartsByPriorityWithTheTimeLeftAndEndsWhatHasNone) {
  Keep(1, 20'000);
  Keep(2, 2000);
  Keep(3, 30'000, 0);
  Keep(4, 2001);
  PassSeconds(2);
  On([&] { keeper_->RedoTasks(); });
  // Two seconds leave task 2 with 0 ms, so it is ended, while task 4 still starts with 1 ms.
  // Priority 0 goes before 3, and equal priorities keep the order of saving.
  EXPECT_EQ(starts_, (Starts{{3, 28'000}, {1, 18'000}, {4, 1}}));

  // Long enough for the 28'000 ms of task 3 to run out, so a started task that was still kept
  // would show up as a second end.
  PassSeconds(30);
  EXPECT_EQ(ends_, (Ends{{2, 9, -1, -14}}));
}

TEST_F(ZombieTaskManagerTest, TheCheckEndsLateTasksAndResumesAfterItHasRested) {
  for (const uint32_t taskid : {1, 2}) {
    Keep(taskid, 4000);
    PassSeconds(5);
    // The 4000 ms are over by now, but the check ends the task only in the sixth second. Task 2
    // must see the same delay, counted from its own save.
    EXPECT_EQ(ends_, Ends{});
    PassSeconds(1);
    EXPECT_EQ(std::exchange(ends_, {}), (Ends{{taskid, 9, -1, -14}}));
    PassSeconds(1);
  }
}

TEST_F(ZombieTaskManagerTest, TheCheckRestartsAfterAMinuteInWhichNoTaskWasAccepted) {
  Keep(1, 200'000);
  PassSeconds(30);
  On([&] { keeper_->NoteNetCoreStart(); });
  PassSeconds(3);
  Keep(2, 200'000);
  PassSeconds(56);
  EXPECT_EQ(starts_, Starts{});
  PassSeconds(1);
  // Task 1 starts at second 90, 60 s after the noted start at 30, with 200'000 - 90'000 ms left.
  // Task 2, saved at 33, does not hold it back and follows at 93.
  EXPECT_EQ(starts_, (Starts{{1, 110'000}}));
  PassSeconds(3);
  EXPECT_EQ(starts_, (Starts{{1, 110'000}, {2, 140'000}}));
}

TEST_F(ZombieTaskManagerTest, DestructionEndsWhatWasNeitherStoppedNorDropped) {
  Keep(1, 1000);
  On([&] { keeper_->DropAllTasks(); });
  Keep(2, 1000);
  Keep(3, 1000);
  On([&] {
    EXPECT_TRUE(keeper_->StopTask(2));
    EXPECT_FALSE(keeper_->StopTask(2));
    keeper_.reset();
  });
  // Dropped and stopped tasks leave without a callback; the code -9 tells this end from the -1 of
  // a late task.
  EXPECT_EQ(ends_, (Ends{{3, 9, -9, -14}}));
}

}  // namespace
}  // namespace norq::transport
