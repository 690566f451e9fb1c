#include "runtime/thread_local_slot.h"

#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq::test {
namespace {

constexpr uint64_t kSweepIntervalMs = 1'800'000;

/// The values are counters of their own clean-ups.
class ThreadLocalSlotTest : public testing::Test {
 protected:
  ThreadLocalSlotTest() {
    // Makes now the time of the last sweep, whatever the process did before.
    slot_.set(nullptr);
    StoreAfter(kSweepIntervalMs);
    slot_.set(&own_);

    int64_t id = 0;
    std::thread([&] {
      id = current_thread_id();
      EXPECT_EQ(slot_.get(), nullptr);
      slot_.set(&left_behind_);
    }).join();
    // The system lists a thread for a moment after it can be joined.
    EXPECT_TRUE(Eventually([&] { return !platform::Env().LivingThreads().value().contains(id); }));
  }

  void StoreAfter(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    slot_.set(slot_.get());
  }

  ManualClock clock_;
  int own_ = 0;
  int left_behind_ = 0;
  ThreadLocalSlot slot_{[](void* counter) {
    if (counter != nullptr) ++*static_cast<int*>(counter);
  }};
};

TEST_F(ThreadLocalSlotTest, TheValueOfAnEndedThreadIsCleanedUpOnceAfterHalfAnHour) {
  StoreAfter(kSweepIntervalMs - 1);
  EXPECT_EQ(left_behind_, 0);
  clock_.Advance(1);
  ThreadLocalSlot().set(&own_);  // Without a cleanup, nothing is recorded or swept.
  EXPECT_EQ(left_behind_, 0);

  StoreAfter(0);
  EXPECT_EQ(left_behind_, 1);
  StoreAfter(kSweepIntervalMs);
  EXPECT_EQ(left_behind_, 1);
  EXPECT_EQ(own_, 0);
  EXPECT_EQ(slot_.get(), &own_);
}

TEST_F(ThreadLocalSlotTest, NothingIsSweptWhileTheThreadsCannotBeListed) {
  TestEnvironment::Change([](auto& world) { world.can_list_threads = false; });
  StoreAfter(kSweepIntervalMs);
  EXPECT_EQ(own_ + left_behind_, 0);
}

}  // namespace
}  // namespace norq::test
