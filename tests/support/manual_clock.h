#pragma once

#include <cstdint>
#include <functional>

#include "support/test_environment.h"

namespace norq::test {

/// Stops the library's clock for its lifetime; time then passes only by `Advance`, which also ends the timed waits that
/// fall due. The wall clock moves with it. Afterwards the clock runs on from where it stands.
///
/// Another thread counts a delay from the moment it reads the clock: make sure it has (`AwaitSleeper`, `Drain`, or a
/// visible effect) before you advance.
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void Advance(uint64_t milliseconds);
  /// Moves the wall clock alone, as an administrator would.
  void ShiftWallClock(int64_t seconds);

  /// Waits until some thread is in a timed wait that ends exactly `milliseconds` from now. False after `kPatience`.
  [[nodiscard]] bool AwaitSleeper(uint64_t milliseconds);

  /// Advances in steps, letting other threads run in between, until `done`. False when `limit_ms` have passed in vain.
  /// For tests that care about what happens, not about exactly when.
  [[nodiscard]] bool AdvanceUntil(const std::function<bool()>& done, uint64_t step_ms, uint64_t limit_ms);

 private:
  TestEnvironment& environment_ = TestEnvironment::Get();
};

}  // namespace norq::test
