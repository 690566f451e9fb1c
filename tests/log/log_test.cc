/*
 * Covers the logging front end from the macros to the finished record: the threshold, source
 * sites, placeholder formatting, grouped records, assertions and scope timing. A `LogCapture`
 * stands in as the sink for the duration of a test, and the expectations compare the level, tag,
 * function and text of what it received. Records are written when they are complete, so the tests
 * of groups and scopes use inner blocks to end them at a chosen point.
 */
#include "log/log.h"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace norq {

namespace transport {
// The vector return type, the parameter and the lambda all add to the compiler's name for the
// site, from which the plain qualified function name has to be recovered.
std::vector<int> LogFromALambda(int) {
  [] { NORQ_LOG_INFO("inside"); }();
  return {};
}
}  // namespace transport

namespace {

using testing::_;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

auto Line(LogLevel level, const std::string& text) { return FieldsAre(level, _, _, text); }

TEST(Log, AStatementBelowTheThresholdEvaluatesNothing) {
  const test::LogCapture log(LogLevel::kInfo);
  int evaluated = 0;
  NORQ_LOG_DEBUG("%_", ++evaluated);
  { NORQ_SCOPE_LOG(LogLevel::kDebug, "%_", ++evaluated); }
  EXPECT_EQ(evaluated, 0);
  // An empty text leaves no record, as the two expected lines show.
  NORQ_LOG_INFO("");
  NORQ_LOG_INFO("%_", ++evaluated);
  NORQ_LOG_PRINTF(LogLevel::kWarn, "0x%x", 255U);
  EXPECT_THAT(log.Lines(), ElementsAre(Line(LogLevel::kInfo, "1"), Line(LogLevel::kWarn, "0xff")));
}

TEST(Log, ARecordCarriesItsNamespacesTagAndItsFunctionsName) {
  const test::LogCapture log;
  transport::LogFromALambda(0);
  EXPECT_THAT(log.Lines(), ElementsAre(FieldsAre(_, "norq::transport", "norq::transport::LogFromALambda", "inside")));
}

TEST(Log, PlaceholdersAndTheNotesForFaultyOnes) {
  // `record` is what the log receives and `plain` what `FormatTypeSafe` yields for the same input.
  // `%_` takes the argument at its own position among the placeholders, counting numbered ones: in
  // "%1%_" it is the second, so both give "b". A faulty placeholder raises the record from info to
  // fatal and leaves a note in it, but no note in the plain text.
  const std::string note = "{!!! void LogRecord::DoTypeSafeFormat: ";
  const struct {
    const char* format;
    LogLevel level;
    std::string record;
    std::string plain;
  } cases[] = {
      {"%0 and %_", LogLevel::kInfo, "a and b", "a and b"},
      {"%1%_", LogLevel::kInfo, "bb", "bb"},
      {"100%%", LogLevel::kInfo, "100%", "100%"},
      {"%_%_%_", LogLevel::kFatal, "ab" + note + "_args[2]->str() == NULL !!!}", "ab(null)"},
      {"%3", LogLevel::kFatal, note + "_args[3] == NULL !!!}", ""},
      {"%d", LogLevel::kFatal, note + "%d not fit mode !!!}d", "d"},
      {"x%", LogLevel::kFatal, "x" + note + "% not fit mode !!!}", "x"},
  };
  const TypeSafeArg arguments[] = {"a", "b", static_cast<const char*>(nullptr)};
  for (const auto& c : cases) {
    const test::LogCapture log;
    LogRecord(LogLevel::kInfo, kLogTag, NORQ_SITE).DoTypeSafeFormat(c.format, arguments);
    EXPECT_THAT(log.Lines(), ElementsAre(Line(c.level, c.record)));
    std::string plain;
    FormatTypeSafe(plain, c.format, arguments);
    EXPECT_EQ(plain, c.plain);
  }
}

TEST(Log, ArgumentTexts) {
  EXPECT_EQ(FormatTypeSafe("%_ %_ %_ %_ %_", std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max(),
                           uint16_t{443}, true, LogLevel::kWarn),
            "-9223372036854775808 18446744073709551615 443 true 3");
  EXPECT_EQ(FormatTypeSafe("%_ %_", static_cast<void*>(nullptr), reinterpret_cast<void*>(0xab)), "0x0 0xAB");
  // The lowest value has no positive counterpart in 64 bits, so its digits cannot come from simply
  // negating it. In base 2 it is a one and 63 zeros. Base 37 has no digits to offer beyond 0-9 and
  // a-z.
  EXPECT_EQ(TypeSafeArg(std::numeric_limits<int64_t>::min(), 2).str(), "-1" + std::string(63, '0'));
  EXPECT_EQ(TypeSafeArg(1, 37).str(), "itoa err");
}

TEST(Log, AGroupIsWrittenOnceAtTheHighestLevelOfItsPieces) {
  const test::LogCapture log(LogLevel::kInfo);
  {
    LogRecord group = NORQ_LOG_GROUP();
    NORQ_LOG_INTO(group, LogLevel::kInfo, "a");
    NORQ_LOG_INTO(group, LogLevel::kDebug, "hidden");
    // Raises the group to error, where the later warning leaves it. The debug piece is below the
    // threshold and adds nothing.
    LogRecord(LogLevel::kError, kLogTag, NORQ_SITE)("b").MergeInto(group);
    NORQ_LOG_INTO(group, LogLevel::kWarn, "c");
    EXPECT_THAT(log.Lines(), IsEmpty());
  }
  EXPECT_THAT(log.Lines(), ElementsAre(Line(LogLevel::kError, "abc")));
}

TEST(Log, AssertionsWriteAFatalRecordAndGoOn) {
  const test::LogCapture log;
  const int p = 0;
  NORQ_ASSERT(p == 0);
  NORQ_ASSERT(p != 0);
  // The "%s" arrives inside an argument and must come out unchanged.
  NORQ_ASSERT(p > 0, "%_", "100%s");
  __ASSERT("a.c", 1, "f", "exported");
  // The record is cut at 4095 characters, counting the assertion's prefix as well as the text.
  __ASSERT_MSG("a.c", 1, "f", "long", "%s", std::string(5000, 'x').c_str());
  EXPECT_THAT(log.Fatals(),
              ElementsAre("[ASSERT(p != 0)]", "[ASSERT(p > 0)]100%s", "[ASSERT(exported)]", testing::SizeIs(4095)));
}

TEST(Log, AScopeLogsItsEntryAndTheTimeSpent) {
  test::ManualClock clock;
  const test::LogCapture log;
  {
    NORQ_SCOPE_LOG_AS(LogLevel::kInfo, "Work", "id:%_", 7);
    // The manual clock makes the time spent exact, hence "+1250" in the closing line.
    clock.Advance(1250);
  }
  EXPECT_THAT(log.Lines(),
              ElementsAre(Line(LogLevel::kInfo, "-> Work id:7"), Line(LogLevel::kInfo, "<- Work +1250, ")));
}

}  // namespace
}  // namespace norq
