/*
 * Exercises the queue of functions bound for the main thread, and the timers that fire through it.
 * Without a dispatcher the test's own thread runs the queue by hand; with one, the test collects
 * the calls and decides when and in which order to run them. Both the queue and the dispatcher are
 * process-wide, so each test has to leave them empty. Timer firings take two steps: the clock and
 * the message queue make them due, then the main-thread queue runs them.
 */
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <norq/main_thread.h>

#include "base/timer_manager.h"
#include "queue/message_queue.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq::base {
namespace {

using namespace std::chrono_literals;

class MainThreadTest : public testing::Test {
 protected:
  // The dispatcher goes first, because it refers to locals of a test that has ended. Whatever is
  // still queued then runs while `ran_`, to which the posted functions append, is alive.
  ~MainThreadTest() override {
    setMainThreadDispatcher(nullptr);
    runMainThreadTasks(0ms);
  }

  void Post(char name) {
    postToMainThread([this, name] { ran_ += name; });
  }

  std::string ran_;
};

TEST_F(MainThreadTest, RunsWhatIsThereInOrder) {
  EXPECT_EQ(runMainThreadTasks(1ms), 0);
  Post('a');
  // Posts 'c' during the run, so 'c' is left for the next call. The first call counts three: 'a',
  // this function and 'b', while the null function is not counted.
  postToMainThread([this] { Post('c'); });
  postToMainThread(nullptr);
  Post('b');
  EXPECT_EQ(runMainThreadTasks(0ms), 3);
  EXPECT_EQ(ran_, "ab");
  EXPECT_EQ(runMainThreadTasks(0ms), 1);
}

TEST_F(MainThreadTest, APostFromAnotherThreadEndsTheWait) {
  const std::jthread poster([this] { Post('a'); });
  EXPECT_EQ(runMainThreadTasks(std::chrono::milliseconds::max()), 1);
}

TEST_F(MainThreadTest, AFunctionMayThrowOrRunTheQueue) {
  postToMainThread([] { throw std::runtime_error("host"); });
  // The second run reaches this function, and its nested call runs 'a' and 'b'. The throwing
  // function is already gone by then.
  postToMainThread([] { runMainThreadTasks(0ms); });
  Post('a');
  Post('b');
  EXPECT_THROW(runMainThreadTasks(0ms), std::runtime_error);
  runMainThreadTasks(0ms);
  EXPECT_EQ(ran_, "ab");
}

TEST_F(MainThreadTest, ADispatcherGetsTheBacklogAndLosesNothingByThrowing) {
  std::vector<std::function<void()>> loop;
  bool full = false;
  Post('a');
  setMainThreadDispatcher([&](std::function<void()> call) {
    if (full) throw std::runtime_error("full");
    loop.push_back(std::move(call));
  });
  ASSERT_EQ(loop.size(), 1);
  full = true;
  // The dispatcher throws here, but the post does not pass the exception on. 'b' stays queued and
  // runs in its place, between 'a' and 'c'.
  Post('b');
  full = false;
  Post('c');
  EXPECT_EQ(ran_, "");
  for (const auto& call : loop) call();
  EXPECT_EQ(ran_, "abc");
}

// Two threads that post at once may reach the dispatcher in the other order.
TEST_F(MainThreadTest, AFunctionThatThrowsOutOfTurnStrandsNothing) {
  std::vector<std::function<void()>> loop;
  setMainThreadDispatcher([&](std::function<void()> call) { loop.push_back(std::move(call)); });
  postToMainThread([] { throw std::runtime_error("host"); });
  Post('a');
  // Emptying `loop` first separates the two original calls from any that the dispatcher receives
  // while they run.
  const auto calls = std::exchange(loop, {});
  EXPECT_THROW(calls[1](), std::runtime_error);
  calls[0]();
  for (const auto& call : loop) call();
  EXPECT_EQ(ran_, "a");
}

class TimerTest : public MainThreadTest {
 protected:
  std::shared_ptr<time_tool::Timer> Start(char name, uint64_t times) {
    return manager_->createTimer([this, name] { ran_ += name; }, 2000, times);
  }

  void Advance(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(MessageQueue::SharedMessageQueue());
  }

  std::string RunAfter(uint64_t milliseconds) {
    Advance(milliseconds);
    runMainThreadTasks(0ms);
    return std::exchange(ran_, "");
  }

  test::ManualClock clock_;
  std::unique_ptr<time_tool::TimerManager> manager_ = std::make_unique<time_tool::TimerManager>(postToMainThread);
};

TEST_F(TimerTest, FiresAsOftenAsAsked) {
  const auto once = Start('a', 1);
  const auto twice = Start('b', 2);
  EXPECT_EQ(RunAfter(1999), "");
  EXPECT_EQ(RunAfter(1), "ab");
  EXPECT_EQ(RunAfter(2000), "b");
  EXPECT_EQ(RunAfter(2000), "");
}

// Advancing 2000 ms puts the firing on the main-thread queue without running it. Replacing the
// handle, or destroying the manager, must still suppress it there.
TEST_F(TimerTest, AFiringOnItsWayIsCancelledWithTheHandleOrTheManager) {
  auto timer = Start('a', 1);
  Advance(2000);
  timer = Start('b', 1);
  EXPECT_EQ(RunAfter(0), "");
  Advance(2000);
  manager_.reset();
  EXPECT_EQ(RunAfter(0), "");
}

}  // namespace
}  // namespace norq::base
