/*
 * Feeds DynamicTimeout short scripted histories on a manual clock and checks the status or the
 * grade that results. Play turns a string of steps into a string of statuses of equal length, so
 * the position of a letter shows which step caused a change. Grades have no accessor here and are
 * read back from the log line that each report writes.
 */
#include "transport/task/dynamic_timeout.h"

#include <string>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace norq::transport {
namespace {

/// Plays a story and gives the status after each step: 'N'ormal, 'G'ood or 'P'oor. The steps are a 's'mall fast task, a
/// 'b'ig fast one, a 'l'ate one, a 'f'ailure, a 'R'eset, and '.' for just over five minutes.
std::string Play(std::string_view story) {
  // Declared before the timeout, so that the stopped clock is in place when the timeout is built.
  test::ManualClock clock;
  DynamicTimeout timeout;
  std::string statuses;
  for (const char step : story) {
    if (step == 's') timeout.ReportTaskCost("", 100, 10);
    if (step == 'b') timeout.ReportTaskCost("", 5000, 10);
    if (step == 'l') timeout.ReportTaskCost("", 100, 9000);
    if (step == 'f') timeout.ReportFailedTask("");
    if (step == 'R') timeout.Reset();
    if (step == '.') clock.Advance(300'001);
    // The status serves as an index: 1 gives 'N', 2 'G' and 3 'P', while a 0 would show up as '-'.
    statuses += "-NGP"[timeout.Status()];
  }
  return statuses;
}

TEST(DynamicTimeout, TurnsGoodAfterTenFastTasksOfWhichOneWasLatelyBig) {
  EXPECT_EQ(Play("bsssssssss"), "NNNNNNNNNG");
  EXPECT_EQ(Play("sssssssssssb"), "NNNNNNNNNNNG");
  // The big task is over five minutes old when the tenth fast one arrives, so only the new big one
  // turns the status good. In the next story the late task breaks a run of nine.
  EXPECT_EQ(Play("bssssssss.sb"), "NNNNNNNNNNNG");
  EXPECT_EQ(Play("bbbbbbbbblb"), "NNNNNNNNNNN");
}

TEST(DynamicTimeout, OnlyAFailureOrAResetEndsTheGoodStatus) {
  // The late task, the pause and the small task leave 'G' standing; the failure ends it, and one
  // more big task does not bring it back.
  EXPECT_EQ(Play("bbbbbbbbbbl.sfb"), "NNNNNNNNNGGGGNN");
  EXPECT_EQ(Play("bbbbbbbbbbRb"), "NNNNNNNNNGNN");
}

TEST(DynamicTimeout, TurnsPoorOnFourFailuresAmongTenAndRecoversAfterSevenAnswers) {
  // The fourth failure is step 7. Steps 8 to 14 are seven answers, late ones included, and the
  // last of them restores 'N'.
  EXPECT_EQ(Play("fsfsfsfslslslsfff"), "NNNNNNPPPPPPPNNNN");
  EXPECT_EQ(Play("fffsssssssf"), "NNNNNNNNNNN") << "the eleventh result replaces the first";
  EXPECT_EQ(Play("fff.f"), "NNNNN");
  // Six answers, a pause and a seventh do not add up to a recovery, as the first six are too old
  // by then.
  EXPECT_EQ(Play("ffffssssss.s"), "NNNPPPPPPPPP");
}

TEST(DynamicTimeout, GradesByCostForTheSize) {
  const struct {
    NetworkKind network;
    uint32_t size;
    uint64_t slowest_fast_ms;
    int grade;
  } kCases[] = {
      {kWifi, 3071, 500, 1},     {kWifi, 3072, 2000, 2},    {kWifi, 10240, 2000, 2}, {kWifi, 10241, 4000, 3},
      {kWifi, 30720, 4000, 3},   {kWifi, 30721, 6000, 4},   {kMobile, 0, 1000, 1},   {kMobile, 3072, 3000, 2},
      {kMobile, 10241, 5000, 3}, {kMobile, 30721, 7000, 4},
  };
  test::LogCapture log;
  const auto grade_of = [&](uint32_t size, uint64_t cost_ms) {
    log.Clear();
    DynamicTimeout().ReportTaskCost("", size, cost_ms);
    const std::string line = log.Lines("task_status:").at(0).text;
    return std::stoi(line.substr(line.find(':') + 1));
  };
  for (const auto& c : kCases) {
    test::TestEnvironment::Change([&](auto& world) { world.network = c.network; });
    EXPECT_EQ(grade_of(c.size, c.slowest_fast_ms), c.grade) << c.size;
    // One millisecond more loses the grade: on Wi-Fi 3071 bytes in 500 ms give 1, in 501 ms 0.
    EXPECT_EQ(grade_of(c.size, c.slowest_fast_ms + 1), 0) << c.size;
  }
  // A cost of zero or an unknown size is graded -1, whatever the other value is.
  EXPECT_EQ(grade_of(100, 0), -1);
  EXPECT_EQ(grade_of(DynamicTimeout::kNoSize, 10), -1);
}

}  // namespace
}  // namespace norq::transport
