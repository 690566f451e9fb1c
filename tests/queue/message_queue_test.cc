/*
 * Drives the message queue through its public functions on a clock that moves only when a test
 * moves it. The fixture creates a queue and one handler on it; messages append a character to a
 * shared string, so the expected text shows what ran and in which order. Many tests first park the
 * queue's thread in a blocking call, post or cancel while nothing else can run, then let go and
 * compare the string. That string has no lock: a test reads it once the queue is drained or a wait
 * has shown that the handler is done.
 */
#include "queue/message_queue.h"

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "queue/message_queue_creater.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq::MessageQueue {
namespace {

class Queue : public testing::Test {
 protected:
  /// A message that appends `mark` to what has run.
  Message Mark(char mark, MessageKind kind = kNoKind) {
    return {kind, [this, mark] { ran_ += mark; }, "mark"};
  }

  // Returns what ran since the last call and empties the record, so successive expectations don't
  // build on each other.
  std::string RanAfter(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(queue_);
    return std::exchange(ran_, "");
  }

  /// Keeps the queue's thread in a handler until the result is set.
  std::promise<void> Block(const Timing_t& timing = {}) {
    std::promise<void> release;
    // Shared with the handler, because this function may return while the queue's thread is still
    // inside count_down(). The latch allows a single count, so a periodic block must be cancelled
    // before its second run.
    auto entered = std::make_shared<std::latch>(1);
    blocking_post_ = PostNamedCall(
        handler_.id(),
        [this, entered, released = release.get_future()] {
          entered->count_down();
          released.wait();
          ran_ += 'B';
        },
        kNoKind, "block", timing);
    // From here on the queue's thread is busy, so whatever the caller posts next piles up behind
    // this call.
    entered->wait();
    // Destroying the promise unset also ends the handler's wait, so a test that stops early does
    // not leave the thread stuck.
    return release;
  }

  // Members are destroyed from the last to the first: the handler and the creater go before the
  // string and the clock that their messages use.
  test::ManualClock clock_;
  test::LogCapture log_;
  std::string ran_;
  MessagePost_t blocking_post_;
  MessageQueueCreater creater_{true, "test"};
  const QueueId_t queue_ = creater_.GetMessageQueue();
  HandlerGuard handler_{RegisterAsyncHandler(queue_)};
};

TEST_F(Queue, TheOldestDueMessageRunsFirstWhateverItsTiming) {
  auto release = Block();
  // Posted first but runs last, because the due time counts before the order of posting.
  PostMessage(handler_.id(), Mark('x'), {kAfter, 500});
  PostMessage(handler_.id(), Mark('1'), {kAfter, 0});
  PostMessage(handler_.id(), Mark('2'));
  // A negative delay counts as due now. It does not overtake: '3' stays behind '2', which was
  // posted earlier.
  PostMessage(handler_.id(), Mark('3'), {kAfter, -1});
  PostMessage(handler_.id(), Mark('4'));
  release.set_value();
  EXPECT_EQ(RanAfter(0), "B1234");
  EXPECT_EQ(RanAfter(499), "");
  EXPECT_EQ(RanAfter(1), "x");
}

TEST_F(Queue, ASleepingLoopWakesForAnEarlierMessage) {
  PostMessage(handler_.id(), Mark('b'), {kAfter, 900});
  // The loop must already be asleep for 900 ms; otherwise it might find both messages at once and
  // no early wake-up would be tested.
  ASSERT_TRUE(clock_.AwaitSleeper(900));
  const MessagePost_t earlier = PostMessage(handler_.id(), Mark('a'), {kAfter, 100});
  ASSERT_TRUE(clock_.AwaitSleeper(100));
  clock_.Advance(100);
  EXPECT_TRUE(AwaitPost(earlier));
  EXPECT_EQ(ran_, "a");
  // 100 of the 900 ms have passed, so the loop goes back to sleep for the remaining 800.
  EXPECT_TRUE(clock_.AwaitSleeper(800));
}

TEST_F(Queue, APeriodicMessageRepeatsUntilCancelledAlsoAfterFiftyDays) {
  // First due after 1000 ms, then every 200 ms.
  const MessagePost_t post = PostMessage(handler_.id(), Mark('p'), {kPeriod, 1000, 200});
  EXPECT_EQ(RanAfter(999), "");
  EXPECT_EQ(RanAfter(1), "p");
  EXPECT_EQ(RanAfter(199), "");
  // 2^32 ms are about 49.7 days and would wrap a 32-bit tick to the same value. The jump spans
  // over 21 million periods, yet the message runs once: missed repeats are not made up.
  EXPECT_EQ(RanAfter(uint64_t{1} << 32), "p");
  EXPECT_EQ(RanAfter(200), "p");
  EXPECT_TRUE(CancelPost(post));
  EXPECT_EQ(RanAfter(200), "");
}

TEST_F(Queue, APeriodicMessageMayBeCancelledWhileItRuns) {
  auto release = Block({kPeriod, 0, 100});
  // A running periodic message can still be cancelled, since its repeats lie ahead. The current
  // call finishes and writes its 'B', but the run due at 100 ms never comes.
  EXPECT_TRUE(CancelPost(blocking_post_));
  release.set_value();
  EXPECT_EQ(RanAfter(100), "B");
}

TEST_F(Queue, OneMessagePerKindKeepsItsPostId) {
  // A later message replaces the queued one when it is due no later: 'b' at 50 beats 'a' at 100,
  // 'c' at 50 wins the tie, and 'd' at 51 loses. The caller gets the first post's id each time.
  const MessagePost_t faster = FasterMessage(handler_.id(), Mark('a', 1), {kAfter, 100});
  EXPECT_EQ(FasterMessage(handler_.id(), Mark('b', 1), {kAfter, 50}), faster);
  EXPECT_EQ(FasterMessage(handler_.id(), Mark('c', 1), {kAfter, 50}), faster);
  EXPECT_EQ(FasterMessage(handler_.id(), Mark('d', 1), {kAfter, 51}), faster);
  const MessagePost_t single = SingletonMessage(false, handler_.id(), Mark('x', 2), {kAfter, 10});
  // With true the new message replaces the queued one even though it is due later, 60 instead of
  // 10. With false the queued one stays, so 'z' is dropped although it would be due at once.
  EXPECT_EQ(SingletonMessage(true, handler_.id(), Mark('y', 2), {kAfter, 60}), single);
  EXPECT_EQ(SingletonMessage(false, handler_.id(), Mark('z', 2)), single);
  // Each of the three later calls of FasterMessage used up a number; SingletonMessage uses one only to queue anew.
  EXPECT_EQ(single.seq, faster.seq + 4);
  EXPECT_EQ(RanAfter(1000), "cy");
}

TEST_F(Queue, CancellingIsByHandlerAndKindAndSparesBroadcasts) {
  const HandlerGuard listener(RegisterHandler([this](auto&, auto&) { ran_ += 'L'; }, true, queue_));
  HandlerGuard other(RegisterAsyncHandler(queue_));
  auto release = Block();
  PostMessage(handler_.id(), Mark('x', 1));
  PostMessage(handler_.id(), Mark('a', 2));
  PostMessage(other.id(), Mark('y', 1));
  BroadcastMessage(queue_, Mark('z', 1));
  // Drops 'x' but neither 'a', which has another kind, nor 'y', which belongs to another handler.
  // The broadcast has the same kind and stays too.
  CancelKind(handler_.id(), 1);
  // The broadcast is not the listener's own message, so it still arrives and yields the 'L'.
  CancelHandler(listener.id());
  other.Release();
  // Posting to a released handler still returns a valid post, but 'w' does not run.
  EXPECT_NE(PostMessage(other.id(), Mark('w')), KInvalidPost);
  // A message that runs once can no longer be cancelled when it is already running, unlike a
  // periodic one.
  EXPECT_FALSE(CancelPost(blocking_post_));
  release.set_value();
  EXPECT_EQ(RanAfter(0), "BaL");
}

TEST_F(Queue, ABacklogRefusesOnlyRefusableMessages) {
  auto release = Block();
  const auto try_post = [&] {
    return TryPostNamedCall(
               handler_.id(), [] {}, kNoKind, "new work") != KInvalidPost;
  };
  for (size_t i = 0; i < MAX_MQ_SIZE; ++i) ASSERT_TRUE(try_post());
  EXPECT_TRUE(IsBackedUp(queue_));
  EXPECT_FALSE(try_post());
  EXPECT_FALSE(try_post());
  // An ordinary post gets through even when the queue is full; the limit binds the Try variant.
  PostMessage(handler_.id(), Mark('k'));
  release.set_value();
  EXPECT_EQ(RanAfter(0), "Bk");
  EXPECT_TRUE(try_post());
  // Both refusals are logged, but the queue's contents are dumped just once for them.
  EXPECT_EQ(log_.Count("[ASSERT(false)]Over MAX_MQ_SIZE"), 2U);
  EXPECT_EQ(log_.Count("Dump MQ Message**************size:5000\n"), 1U);
}

TEST_F(Queue, AwaitingFromAnotherThreadEndsAtTheLimitOrAfterTheHandler) {
  auto release = Block();
  const MessagePost_t queued = PostMessage(handler_.id(), Mark('q'));
  EXPECT_FALSE(AwaitPost(blocking_post_, 0));
  EXPECT_FALSE(AwaitPost(queued, 0));
  // Returns the string as the waiter finds it: "Bq" shows that the wait ended after the handler
  // had finished, not when it began. The clock stands still, so the 777 ms cannot run out.
  auto waiter = std::async(std::launch::async, [&] { return AwaitPost(queued, 777) ? ran_ : "timed out"; });
  EXPECT_TRUE(clock_.AwaitSleeper(777));
  release.set_value();
  EXPECT_EQ(waiter.get(), "Bq");
}

TEST_F(Queue, AwaitingOnTheQueuesOwnThreadRunsANestedLoop) {
  const HandlerGuard outer(RegisterHandler(
      [this](const MessagePost_t& own_post, Message&) {
        // A call cannot wait for its own end, so this returns false instead of blocking for good.
        EXPECT_FALSE(AwaitPost(own_post));
        PostMessage(handler_.id(), Mark('1'));
        const MessagePost_t awaited = PostMessage(handler_.id(), Mark('2'));
        PostMessage(handler_.id(), Mark('4'));
        // The nested loop runs '1' and '2' and stops there. Then '3' is written by the outer call,
        // and '4' has to wait for the outer loop.
        EXPECT_TRUE(AwaitPost(awaited));
        ran_ += '3';
      },
      false, queue_));
  AwaitPost(PostMessage(outer.id(), Mark('x')));
  EXPECT_EQ(RanAfter(0), "1234");
}

TEST_F(Queue, ReleaseAndWaitOutlastsARunningCall) {
  auto release = Block();
  // Cancelling this message lets the running call go on, so the release has begun while it ran.
  PostNamedCall(
      handler_.id(), [on_cancel = std::move(release)] {}, kNoKind, "never runs");
  handler_.ReleaseAndWait();
  EXPECT_EQ(ran_, "B");
}

TEST_F(Queue, APayloadMayUseTheQueueWhenItIsDestroyed) {
  // A shared_ptr with a deleter runs it even for a null pointer, so destroying the last owner
  // posts 'd'.
  std::shared_ptr<void> posts_when_destroyed(nullptr, [this](void*) { PostMessage(handler_.id(), Mark('d')); });
  // The message is not due while the clock stands still, so it is the cancelling that destroys the
  // payload. If that happened under a lock that posting needs, this would hang.
  CancelPost(PostNamedCall(handler_.id(), [owned = std::move(posts_when_destroyed)] {}, kNoKind, "", {kAfter, 1}));
  EXPECT_EQ(RanAfter(0), "d");
}

TEST_F(Queue, ASlowOrThrowingHandlerIsLoggedAndTheQueueGoesOn) {
  // Awaited, so that no call on another queue spans the clock's jump and counts as slow too.
  AwaitPost(PostNamedCall(
      handler_.id(), [this] { clock_.Advance(600'001); }, kNoKind, "slow"));
  PostNamedCall(
      handler_.id(), [] { throw std::runtime_error("boom"); }, kNoKind, "throws");
  PostMessage(handler_.id(), Mark('a'));
  EXPECT_EQ(RanAfter(0), "a");
  EXPECT_THAT(log_.Fatals(),
              testing::ElementsAre(testing::HasSubstr("anr_timeout:600000 < cost:600001"), testing::HasSubstr("boom")));
}

TEST_F(Queue, ABrokenQueueDropsItsMessagesWakesTheirWaitersAndIsNeverReused) {
  const MessagePost_t pending = PostMessage(handler_.id(), Mark('x'), {kAfter, 5000});
  auto waiter = std::async(std::launch::async, [&] { return AwaitPost(pending, 777); });
  EXPECT_TRUE(clock_.AwaitSleeper(777));
  MessageQueueCreater::ShutdownQueue(queue_);
  // True means that the post is over, not that it ran: 'x' was dropped.
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(PostMessage(handler_.id(), Mark('y')), KInvalidPost);
  // Creating is retried until it yields a higher id; a higher id shows that the broken queue's
  // number was not handed out again.
  EXPECT_TRUE(test::Eventually([&] { return creater_.CreateMessageQueue() > queue_; }));
  EXPECT_EQ(ran_, "");
}

TEST_F(Queue, ACreaterMayBeDestroyedOnItsOwnThread) {
  auto creater = std::make_unique<MessageQueueCreater>(true, "suicidal");
  const QueueId_t queue = creater->GetMessageQueue();
  // The creater is destroyed on the thread that it runs, which therefore cannot be joined from
  // there.
  test::RunOn(queue, [&] { creater.reset(); });
  EXPECT_TRUE(test::Eventually([&] { return QueueInvokeHandler(queue) == HandlerId_t{}; }));
}

TEST_F(Queue, ACreaterMayGoWithAMessageThatItsBrokenQueueDrops) {
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  // The flag is set after the delete has returned, so a destructor that hangs fails the test.
  std::shared_ptr<MessageQueueCreater> creater(new MessageQueueCreater(true, "owned"), [destroyed](auto* owned) {
    delete owned;
    *destroyed = true;
  });
  const QueueId_t queue = creater->GetMessageQueue();
  // The message becomes the sole owner of the creater whose queue it waits in. Dropping it
  // therefore destroys the creater in the middle of the queue's own clean-up.
  PostNamedCall(QueueInvokeHandler(queue), [owner = std::move(creater)] {}, kNoKind, "never due", {kAfter, 1});
  BreakRunLoop(queue);
  EXPECT_TRUE(test::Eventually([&] { return destroyed->load(); }));
}

}  // namespace
}  // namespace norq::MessageQueue
