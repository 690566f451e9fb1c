/*
 * Tests how a record becomes one line of log text: a bracketed head, the body and a single
 * newline. Format hands log_format_line a buffer of a chosen capacity and returns what was filled,
 * which shows both layout and limits. The time texts and the short function name are also checked
 * on their own.
 */
#include "logfile/log_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "logfile/log_time.h"

namespace norq::test {
namespace {

std::string Format(const LogRecordInfo* info, std::string_view body, size_t capacity = kLogLineCapacity) {
  std::string storage(capacity, '?');
  PtrBuffer out(storage.data(), 0, capacity);
  log_format_line(info, body, out);
  return std::string(out.View());
}

TEST(LogLine, HeadAndBody) {
  // POSIX counts offsets westward, so XXX-8 is eight hours ahead of UTC: 19:04:05 becomes 03:04:05
  // the next day. The 7999 microseconds are cut, not rounded, to 007.
  const ScopedTimeZone zone("XXX-8");
  LogRecordInfo info{LogLevel::kWarn, "tag", {"dir/a.cc", "void Foo::Bar(int)", 42}, {1704135845, 7999}, 11, 12, 12};
  EXPECT_EQ(Format(&info, "text"), "[W][2024-01-02 +8.0 03:04:05.007][11, 12*][tag][a.cc, Bar, 42][text\n");

  info.time = {1704135846, 120000};
  info.tid = 13;
  EXPECT_EQ(Format(&info, "text\n"), "[W][2024-01-02 +8.0 03:04:06.120][11, 13][tag][a.cc, Bar, 42][text\n");

  info.time = {};
  info.tag = {};
  EXPECT_EQ(Format(&info, {}), "[F][][11, 13][][a.cc, Bar, 42][error!! NULL==_logbody\n");
  EXPECT_EQ(Format(nullptr, "text"), "text\n");
}

TEST(LogLine, LinesShowTheStandardOffsetAndNotesTheOneInForce) {
  // 5:45 is 5.75 hours, which the line rounds to +5.8. In the summer-time row the clock reads two
  // hours ahead of UTC, yet the line names the standard +1.0.
  const struct {
    const char* zone;
    int64_t time;
    const char* in_line;
    const char* in_note;
  } kCases[] = {
      {"UTC0", 1720000001, "2024-07-03 +0.0 09:46:41", "2024-07-03 +0000 09:46:41"},
      {"AAA-1BBB,M3.5.0,M10.5.0", 1720000002, "2024-07-03 +1.0 11:46:42", "2024-07-03 +0200 11:46:42"},
      {"AAA3:30", 1720000003, "2024-07-03 -3.5 06:16:43", "2024-07-03 -0330 06:16:43"},
      {"AAA-5:45", 1720000004, "2024-07-03 +5.8 15:31:44", "2024-07-03 +0545 15:31:44"},
  };
  for (const auto& [name, time, in_line, in_note] : kCases) {
    const ScopedTimeZone zone(name);
    EXPECT_EQ(LineTimeText(time), in_line);
    EXPECT_EQ(NoteTimeText(time), in_note);
  }
}

TEST(LogLine, WhatDoesNotFitIsCutOrCounted) {
  const std::string long_text(100'000, 'x');
  EXPECT_EQ(Format(nullptr, long_text), std::string(kLogLineCapacity - 130, 'x') + '\n');
  EXPECT_EQ(Format(nullptr, long_text, 200'000).size(), 65535 + 1);

  const LogRecordInfo long_head{.tag = long_text};
  // The head is cut after 1023 characters, so index 1022 holds its last x.
  EXPECT_EQ(Format(&long_head, "body").substr(1022), "xbody\n");

  EXPECT_EQ(Format(nullptr, "lost", 127), "");
  // The count outlives a call: 2 includes the line lost just above, where 127 bytes had no room
  // even for this note. 8 is the length of "lost too".
  EXPECT_EQ(Format(nullptr, "lost too", 5120), "[F]log_size <= 5*1024, err(2, 8)\n");
  EXPECT_EQ(Format(nullptr, "kept", 5121), "kept\n");
}

TEST(LogLine, ShortFunctionName) {
  // In `void Foo(std::string)` the :: belongs to an argument, so it must not be taken for the
  // start of the name.
  const std::pair<std::string, std::string> kCases[] = {
      {"void Foo::Bar(int a, int b)", "Bar"},
      {"-[Foo bar:]", "bar"},
      {"-[Foo bar]", "bar"},
      {"norq::Foo::Bar", "norq::Foo::Bar"},
      {"int f()", "int f()"},
      {"void Foo(std::string)", "void Foo(std::string)"},
      {"void operator()(int)", "operator()"},
      {"", ""},
      {std::string(200, 'f'), std::string(127, 'f')},
  };
  for (const auto& [name, shortened] : kCases) EXPECT_EQ(log_short_function_name(name), shortened);
}

}  // namespace
}  // namespace norq::test
