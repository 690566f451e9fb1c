/*
 * Checks the threading tools: restartable threads, a condition with an optional pending wake-up, a
 * lock guard, shared singletons and signal slots. Latches and the manual clock force the overlaps
 * that matter, such as a second start during a run or a disconnect during a call, so the outcomes
 * don't hang on timing.
 */
#include "runtime/thread.h"

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include <boost/signals2/signal.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/condition.h"
#include "runtime/scoped_slot.h"
#include "runtime/shared_singleton.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq {
namespace {

TEST(Thread, StartsOnlyWhenTheLastRunHasEnded) {
  std::latch release(1);
  int runs = 0;
  Thread thread([&] { release.wait(), ++runs; });
  bool started = false;
  EXPECT_EQ(thread.start(&started), 0);
  EXPECT_TRUE(started);
  // Refused while the first run is blocked, and the new function is not kept either: the later
  // restart runs the old one, giving 2 instead of 100.
  EXPECT_EQ(thread.start([&] { runs = 100; }, &started), 0);
  EXPECT_FALSE(started);
  EXPECT_FALSE(thread.isended());

  release.count_down();
  thread.join();
  thread.start();
  thread.join();
  EXPECT_EQ(runs, 2);
}

TEST(Thread, ARunOutlivesItsObjectAndSurvivesAnException) {
  const test::LogCapture log;
  auto release = std::make_shared<std::latch>(1);
  const std::weak_ptr<std::latch> work_item = release;
  // Watches the function's captures without keeping them alive; it expires once the run has let go
  // of its copy.
  Thread([release] {
    release->wait();
    throw std::runtime_error("boom");
  }).start();
  // Gives up the test's own reference before the check below. The Thread object is already gone
  // here, while its run still waits for the latch.
  std::exchange(release, nullptr)->count_down();
  EXPECT_TRUE(log.Await("boom"));
  EXPECT_TRUE(test::Eventually([&] { return work_item.expired(); }));
}

TEST(Thread, ADelayedRunWaitsAndCanBeCancelled) {
  test::ManualClock clock;
  std::atomic<int> runs = 0;
  Thread thread([&] { ++runs; });
  thread.start_delayed(120'000);
  thread.cancel_delayed();
  // Returns although the clock has not moved, as the cancelled run no longer waits for its 120
  // seconds.
  thread.join();

  thread.start_delayed(120'000);
  ASSERT_TRUE(clock.AwaitSleeper(120'000));
  EXPECT_EQ(runs, 0);
  clock.Advance(120'000);
  thread.join();
  EXPECT_EQ(runs, 1);
}

TEST(Condition, OnlyAPendingWakeUpOutlastsTheAbsenceOfWaiters) {
  test::ManualClock clock;
  SysMutex mutex;
  Condition condition;
  std::vector<int> results;
  // Nobody waits yet, but true keeps the wake-up for the first waiter.
  condition.wake_all(true);
  std::jthread waiter([&] {
    LockGuard lock(mutex);
    // Uses up the kept wake-up and returns before the clock moves, with the same 138 as a wait
    // whose time runs out.
    results.push_back(condition.wait(lock, 100));
    // Without true, a wake-up that meets no waiter is lost, so the next wait lasts its full 200
    // ms.
    condition.wake_all();
    results.push_back(condition.wait(lock, 200));
    results.push_back(condition.wait(lock, 300));
  });
  EXPECT_TRUE(clock.AwaitSleeper(200));
  clock.Advance(200);
  EXPECT_TRUE(clock.AwaitSleeper(300));
  condition.wake_all();
  waiter.join();
  EXPECT_THAT(results, testing::ElementsAre(138, 138, 0));
}

TEST(LockGuard, ExcludesAndReportsMisuse) {
  YieldSpinLock spin;
  int count = 0;
  const auto add = [&] {
    for (int i = 0; i < 20'000; ++i) {
      const LockGuard lock(spin);
      ++count;
    }
  };
  { const std::jthread threads[] = {std::jthread(add), std::jthread(add)}; }
  EXPECT_EQ(count, 40'000);

  const test::LogCapture log;
  LockGuard lock(spin);
  // The guard locked on construction, so this is logged instead of blocking on its own lock. The
  // first unlock is proper; the second is logged.
  lock.lock();
  lock.unlock();
  lock.unlock();
  EXPECT_THAT(log.Fatals(), testing::ElementsAre("[ASSERT(!islocked_)]", "[ASSERT(islocked_)]"));
}

struct Counted {
  Counted() { ++built; }
  static inline std::atomic<int> built = 0;
};

TEST(SharedSingleton, BuildsOneInstanceUntilItIsDestroyed) {
  using Singleton = SharedSingleton<Counted>;
  // Asking for the weak pointer does not build an instance.
  EXPECT_TRUE(Singleton::GetWeak().expired());
  { const std::jthread threads[] = {std::jthread(Singleton::Get), std::jthread(Singleton::Get)}; }
  EXPECT_EQ(Counted::built, 1);

  // Holding the old instance keeps its address taken, so the new one is sure to differ from it.
  const auto held = Singleton::Get();
  Singleton::Destroy();
  EXPECT_TRUE(Singleton::GetWeak().expired());
  EXPECT_NE(Singleton::Get(), held);
}

struct ReleasedElsewhere {
  static void __Release(ReleasedElsewhere* instance) {
    // The temporary jthread joins at the end of the statement. If the release ran under the
    // singleton's lock, the Destroy in that thread would wait for it forever.
    std::jthread([&] {
      SharedSingleton<ReleasedElsewhere>::Destroy();
      delete instance;
      released = true;
    });
  }
  static inline bool released = false;
};

TEST(SharedSingleton, AReleaseMayWaitForAThreadThatUsesTheSingleton) {
  SharedSingleton<ReleasedElsewhere>::Get();
  SharedSingleton<>::AddReleaser(SharedSingleton<ReleasedElsewhere>::Destroy);
  SharedSingleton<>::DestroyAll();
  EXPECT_TRUE(ReleasedElsewhere::released);
}

TEST(ScopedSlot, DisconnectWaitsForARunningCall) {
  boost::signals2::signal<void(int)> signal;
  std::latch entered(1);
  int sum = 0;
  ScopedSlot slot;
  slot.Connect(signal, [&](int value) {
    entered.count_down();
    // The signal is empty once the slot is disconnected, so the call is still running at that
    // moment. Disconnect must then wait until the sum is written, and the second signal finds no
    // slot.
    EXPECT_TRUE(test::Eventually([&] { return signal.empty(); }));
    sum += value;
  });
  const std::jthread emitter([&] { signal(1), signal(2); });
  entered.wait();
  slot.Disconnect();
  EXPECT_EQ(sum, 1);
}

}  // namespace
}  // namespace norq
