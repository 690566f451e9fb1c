#include "runtime/tick.h"

#include <gtest/gtest.h>

#include "support/manual_clock.h"

namespace norq {
namespace {

constexpr uint64_t k32BitTicks = uint64_t{1} << 32;

class SystemEnvironment final : public platform::Environment {};

TEST(Tick, IsNeverCutTo32Bits) {
  // The tick starts at 2^32, where a cut to 32 bits would take it back near 0.
  EXPECT_GE(SystemEnvironment().TickMs(), k32BitTicks);
  EXPECT_GE(CurrentTickMs(), k32BitTicks);

  test::ManualClock clock;
  const uint64_t start = CurrentTickMs();
  const TickCount64 stamp(/*now=*/true);
  EXPECT_EQ(DeadlineAfterMs(k32BitTicks), start + k32BitTicks);
  clock.Advance(k32BitTicks + 1);
  EXPECT_EQ(TickSpanMs(start), k32BitTicks + 1);
  EXPECT_EQ(TickCount64(/*now=*/true) - stamp, k32BitTicks + 1) << "stamps never start again";
  EXPECT_EQ(TickSpanMs(k32BitTicks - 1, k32BitTicks + 1), 2);
}

}  // namespace
}  // namespace norq
