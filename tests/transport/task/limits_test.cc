/*
 * Checks the limits that hold back repeated requests, large volumes and frequent calls, on a clock
 * the test moves. The avalanche tests share one guard and one task per test and go through Send,
 * which counts how many sendings pass, while refusals are collected through a global report hook.
 * Volume is probed with ExpectRoomFor, which finds the exact free space and fills it, so each
 * probe starts from the full bucket the previous one left.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/manual_clock.h"
#include "transport/task/anti_avalanche.h"
#include "transport/task/comm_frequency_limit.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

using Refusals = std::vector<std::pair<int, uint32_t>>;

class AntiAvalancheTest : public testing::Test {
 protected:
  // The hook captures nothing and writes to a static member, which therefore has to be emptied for
  // each test. default_report_ has saved the former hook by now, as members are initialised before
  // this body runs.
  AntiAvalancheTest() {
    refusals_.clear();
    TaskRefusedReport = [](int kind, const Task&, uint32_t& detail) { refusals_.emplace_back(kind, detail); };
  }
  ~AntiAvalancheTest() override { TaskRefusedReport = default_report_; }

  /// How many of the sendings pass.
  int Send(const std::string& request, int times = 1) {
    int passed = 0;
    for (int i = 0; i < times; ++i) passed += guard_.Check(task_, request.data(), static_cast<int>(request.size()));
    return passed;
  }

  // Turns the repeat limit off as well, since the probes send the same bytes again and again.
  void GoMobile() {
    test::TestEnvironment::Change([](auto& world) { world.network = kMobile; });
    task_.limit_repeat = false;
  }

  /// Leaves the bucket full.
  void ExpectRoomFor(size_t bytes) {
    // The order matters: the request one byte too big must be refused without taking up room, or
    // the exact fit after it would fail.
    EXPECT_FALSE(Send(std::string(bytes + 1, 'x')));
    EXPECT_TRUE(Send(std::string(bytes, 'x')));
  }

  static inline Refusals refusals_;
  const decltype(TransportApiTable::TaskRefusedReport) default_report_ = TaskRefusedReport;
  test::ManualClock clock_;
  AntiAvalanche guard_{true};
  Task task_{1};
};

TEST_F(AntiAvalancheTest, RefusesTheSameBytesFromTheir106thSending) {
  EXPECT_EQ(Send("same", 105), 105);
  clock_.Advance(250);
  EXPECT_EQ(Send("same", 2), 0);
  // The detail is the time since the same bytes were last sent, refused sendings included: 250 ms,
  // then 0.
  EXPECT_EQ(refusals_, (Refusals{{kRefusedByFrequency, 250}, {kRefusedByFrequency, 0}}));

  EXPECT_TRUE(Send("samf"));
  task_.limit_repeat = false;
  EXPECT_TRUE(Send("same"));
}

TEST_F(AntiAvalancheTest, RemembersTheThirtyRequestsSeenLast) {
  const auto send_others = [&](char first, int count) {
    for (int i = 0; i < count; ++i) {
      // Gives every record a time of its own, so that it is clear which one is the oldest.
      clock_.Advance(1);
      Send(std::string(1, static_cast<char>(first + i)));
    }
  };
  Send("same", 105);
  // With "same" these make thirty records, so it is still known. The thirty others sent further
  // down push it out.
  send_others(1, 29);
  clock_.Advance(1);
  EXPECT_FALSE(Send("same"));
  send_others(31, 29);
  EXPECT_FALSE(Send("same")) << "a refusal refreshes the record";
  send_others(61, 30);
  EXPECT_TRUE(Send("same"));
}

TEST_F(AntiAvalancheTest, TheHourlyPurgeSparesOnlyWhatWasRepeatedHeavilyAndLately) {
  // At the hour "stale" is 600'001 ms old and the others 600'000 ms, which is just recent enough
  // to be kept.
  clock_.Advance(2'999'999);
  Send("stale", 200);
  clock_.Advance(1);
  Send("flood", 200);
  Send("heavy", 75);
  Send("light", 74);
  clock_.Advance(600'000);

  // "heavy" keeps its 75 sendings and has 30 left of 105. With 74, "light" is forgotten and starts
  // afresh, and "flood" goes on as if 99 had been counted.
  EXPECT_EQ(Send("flood", 200), 6);
  EXPECT_EQ(Send("heavy", 200), 30);
  EXPECT_EQ(Send("light", 200), 105);
  EXPECT_EQ(Send("stale", 200), 105);
}

TEST_F(AntiAvalancheTest, VolumeCountsOnlyOnAMobileNetworkAndForTasksThatAskForIt) {
  const std::string huge(10'000'000, 'x');
  EXPECT_TRUE(Send(huge));
  GoMobile();
  task_.limit_flow = false;
  EXPECT_TRUE(Send(huge));

  task_.limit_flow = true;
  // The whole bucket is still free, so neither of the huge requests above was counted.
  ExpectRoomFor(8'388'608);
  EXPECT_EQ(refusals_, (Refusals{{kRefusedByFlow, 8'388'609}}));
}

TEST_F(AntiAvalancheTest, TheBucketDrainsByWholeSecondsAndMoreSlowlyWhileInactive) {
  GoMobile();
  ExpectRoomFor(8'388'608);
  clock_.Advance(999);
  ExpectRoomFor(0);
  clock_.Advance(2001);
  // The 999 ms were not lost: with the 2001 ms they make three whole seconds at 2330 bytes each.
  ExpectRoomFor(6990);

  guard_.SetActive(false);
  // Going inactive at once frees a quarter of the full bucket, 2'097'152 bytes.
  ExpectRoomFor(8'388'608 - 6'291'456);
  clock_.Advance(2000);
  // The two seconds before the switch are charged at the inactive rate of 582 bytes, not at the
  // active one.
  guard_.SetActive(true);
  ExpectRoomFor(2 * 582);

  // 950'400 seconds at 2330 bytes are 2'214'432'000, yet the room ends at the size of the bucket.
  clock_.Advance(uint64_t{11} * 24 * 3'600'000);  // More than 2^31 bytes drain.
  ExpectRoomFor(8'388'608);
}

TEST(CommFrequencyLimit, LetsOneMoreThanItsCountIntoTheWindow) {
  test::ManualClock clock;
  CommFrequencyLimit limit(1, 3'600'000);
  const std::pair<uint64_t, bool> kSteps[] = {
      {0, true}, {10, true}, {20, false}, {3'600'000, false}, {3'600'001, true}, {3'600'010, false}, {3'600'011, true}};
  uint64_t now = 0;
  for (const auto& [at, allowed] : kSteps) {
    clock.Advance(at - now);
    now = at;
    EXPECT_EQ(limit.Check(), allowed) << at;
  }
}

}  // namespace
}  // namespace norq::transport
