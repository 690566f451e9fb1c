/*
 * Freezes the tick kept in the shared test environment: the constructor stops it, the methods move
 * it, and the destructor sets it running again.
 */
#include "support/manual_clock.h"

#include "support/wait.h"

namespace norq::test {

ManualClock::ManualClock() { environment_.stopped_tick_ = environment_.TickMs() + 1; }

ManualClock::~ManualClock() {
  // Resumes one past the stopped tick: stopped at 5000 with a base reading of 1200, the offset
  // becomes 3801.
  environment_.tick_offset_ = environment_.stopped_tick_ + 1 - environment_.Environment::TickMs();
  environment_.stopped_tick_ = 0;
  environment_.wall_clock_shift_s_ = 0;
}

void ManualClock::Advance(uint64_t milliseconds) { environment_.stopped_tick_ += milliseconds; }

void ManualClock::ShiftWallClock(int64_t seconds) { environment_.wall_clock_shift_s_ += seconds; }

bool ManualClock::AwaitSleeper(uint64_t milliseconds) {
  const uint64_t deadline = environment_.TickMs() + milliseconds;
  std::unique_lock lock(environment_.sleepers_mutex_);
  return environment_.sleepers_changed_.wait_for(lock, kPatience,
                                                 [&] { return environment_.sleepers_.contains(deadline); });
}

bool ManualClock::AdvanceUntil(const std::function<bool()>& done, uint64_t step_ms, uint64_t limit_ms) {
  constexpr std::chrono::milliseconds kTimeToReact{3};
  // Whole steps are taken, so a limit of 10 with steps of 4 can advance 12.
  for (uint64_t passed = 0; passed < limit_ms; passed += step_ms) {
    if (Eventually(done, kTimeToReact)) return true;
    Advance(step_ms);
  }
  return Eventually(done);
}

}  // namespace norq::test
