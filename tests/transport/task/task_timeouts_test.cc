/*
 * Checks the timeout arithmetic against tables of worked values in milliseconds. The first-package
 * table is run once per network, because the expected values depend on the network that the test
 * environment reports. The last test reads the captured log to see where a server time begins to
 * be reported.
 */
#include "transport/task/task_timeouts.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_environment.h"

namespace norq::transport {
namespace {

TEST(TaskTimeouts, WholeTaskBudgetGrowsWithTriesAndServerTimeUpToTheTasksOwnLimit) {
  // The last row is 31 tries of 20'000 + 120'000 ms. A cost or retry count of -1 adds nothing, and
  // a total of 50'000 does not raise a budget of 40'000.
  const struct {
    int32_t server_cost, retries, total;
    uint64_t expected;
  } kCases[] = {
      {-1, 1, -1, 40'000},     {-1, -1, -1, 20'000},    {0, 0, 0, 20'000},
      {-1, 1, 30'000, 30'000}, {-1, 1, 50'000, 40'000}, {120'000, 30, -1, 4'340'000},
  };
  for (const auto& c : kCases) {
    Task task(1);
    task.server_process_cost = c.server_cost;
    task.retrycount = c.retries;
    task.total_timetout = c.total;
    EXPECT_EQ(WholeTaskTimeout(task), c.expected) << c.server_cost << " " << c.retries << " " << c.total;
  }
}

TEST(TaskTimeouts, FirstPackageDependsOnNetworkSizeQueueAndStatus) {
  const struct {
    const char* what;
    int64_t server_cost;
    uint32_t length;
    size_t ahead;
    DynamicTimeoutStatus status;
    uint64_t usual, mobile;
  } kCases[] = {
      {"transfer time", 0, 12'288, 0, kDynTimeoutNormal, 13'000, 18'000},
      {"good network", 0, 12'288, 2, kDynTimeoutGood, 10'000, 16'000},
      {"good network, unknown server time", -1, 0, 0, kDynTimeoutGood, 12'000, 15'000},
      {"the cap leaves the queue out", -1, 1'000'000, 1, kDynTimeoutPoor, 23'500, 33'000},
      {"a server time has no cap", 500, 1'228'800, 1, kDynTimeoutGood, 102'000, 303'500},
      {"length times 1000 needs 33 bits", 0, 4'294'968, 0, kDynTimeoutNormal, 22'000, 30'000},
  };
  for (const bool mobile : {false, true}) {
    test::TestEnvironment::Change([=](auto& world) { world.network = mobile ? kMobile : kWifi; });
    for (const auto& c : kCases) {
      EXPECT_EQ(__FirstPkgTimeout(c.server_cost, c.length, c.ahead, c.status), mobile ? c.mobile : c.usual) << c.what;
    }
    // The part added to 13'000 is 16'000 on mobile and a third of that, cut to 5'333, otherwise.
    EXPECT_EQ(__ReadWriteTimeoutFromFirstPkg(13'000), mobile ? 29'000 : 18'333);
    EXPECT_EQ(PkgPkgTimeout(), mobile ? 12'000 : 8000);
  }
}

TEST(TaskTimeouts, AServerTimeOverAnHourIsAssertedButUsed) {
  const test::LogCapture log;
  // Exactly one hour must log nothing fatal; one millisecond more is logged and still returned in
  // full.
  __FirstPkgTimeout(3'600'000, 0, 0, kDynTimeoutNormal);
  EXPECT_TRUE(log.Fatals().empty());
  EXPECT_EQ(__FirstPkgTimeout(3'600'001, 0, 0, kDynTimeoutNormal), 3'600'001);
  EXPECT_TRUE(log.Contains("server_cost:3600001 "));
}

}  // namespace
}  // namespace norq::transport
