/*
 * Tests alarms that run a work item on a message queue after a delay. The time comes from a manual
 * clock: FiredAfter advances it, drains the fixture's queue and returns the letters that the work
 * items have added since the last call. This places each firing to the millisecond without real
 * waiting.
 */
#include "queue/alarm.h"

#include <atomic>
#include <latch>

#include <gtest/gtest.h>

#include "queue/message_queue_creater.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq {
namespace {

namespace mq = MessageQueue;

class AlarmTest : public testing::Test {
 protected:
  std::string FiredAfter(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(queue_);
    return std::exchange(fired_, "");
  }

  test::ManualClock clock_;
  std::string fired_;
  // Declared after the clock and the text, so the queue is destroyed before what its work items
  // use.
  mq::MessageQueueCreater creater_{true, "test"};
  const mq::QueueId_t queue_ = creater_.GetMessageQueue();
};

TEST_F(AlarmTest, EachFiresOnceForItsOwnStartOnItsOwnQueue) {
  // Each work item adds its letter only on the queue it belongs to; a "?" would show the wrong
  // one.
  Alarm a([&] { fired_ += mq::CurrentThreadMessageQueue() == mq::SharedMessageQueue() ? "a" : "?"; }, false, kLogTag);
  Alarm b([&] { fired_ += mq::CurrentThreadMessageQueue() == queue_ ? "b" : "?"; }, queue_, kLogTag);
  EXPECT_TRUE(b.Start(200));
  EXPECT_TRUE(a.Start(100));
  // A running alarm refuses another start and keeps its 100 ms, as AfterMs() shows below.
  EXPECT_FALSE(a.Start(1));
  EXPECT_EQ(FiredAfter(99), "");
  EXPECT_EQ(a.ElapsedMs(), 99);
  EXPECT_EQ(FiredAfter(11), "a");
  EXPECT_EQ(FiredAfter(1000), "b");
  EXPECT_EQ(a.status(), Alarm::Status::kFired);
  EXPECT_EQ(a.AfterMs(), 100);
  // The clock stands at 1110 by now, but the elapsed time stopped at the firing, at 99 + 11.
  EXPECT_EQ(a.ElapsedMs(), 110);
}

TEST_F(AlarmTest, ACancelAlsoStopsAFiringThatIsOnItsWay) {
  Alarm alarm([&] { fired_ += 'x'; }, queue_, kLogTag);
  alarm.Start(100);
  // This item occupies queue_, so a firing that gets there through the drained shared queue has to
  // wait behind it. The cancel therefore comes after the alarm is due but before its work could
  // run.
  test::RunOn(queue_, [&] {
    clock_.Advance(100);
    test::Drain(mq::SharedMessageQueue());
    alarm.Cancel();
  });
  EXPECT_EQ(FiredAfter(1000), "");
  EXPECT_EQ(alarm.status(), Alarm::Status::kCancelled);
  EXPECT_EQ(alarm.ElapsedMs(), 100);
}

TEST_F(AlarmTest, TheWorkItemMayStartItAgain) {
  // Start must already succeed inside the work item. As each firing starts the alarm again, it is
  // still running when the test destroys it.
  Alarm alarm([&] { fired_ += alarm.Start(50) ? 'x' : '?'; }, false, kLogTag);
  alarm.Start(0);
  EXPECT_EQ(FiredAfter(0), "x");
  EXPECT_EQ(FiredAfter(50), "x");
}

TEST_F(AlarmTest, DestructionWaitsForTheWorkItem) {
  for (const bool run_on_thread : {false, true}) {
    std::latch entered(1);
    std::atomic<bool> destroying = false;
    // Needs no atomic, since it is read only after the destructor has waited for the work item.
    bool finished = false;
    const auto work = [&] {
      entered.count_down();
      finished = test::Eventually([&] { return destroying.load(); });
    };
    {
      Alarm alarm(work, run_on_thread, kLogTag);
      alarm.Start(0);
      // Without this wait the destructor could come before the work item has begun, and there
      // would be nothing to wait for.
      entered.wait();
      destroying = true;
    }
    EXPECT_TRUE(finished);
  }
}

}  // namespace
}  // namespace norq
