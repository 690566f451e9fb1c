/*
 * Tests what becomes of log lines when a process is killed, returns from main or forks. Each test
 * starts logging_process on a temporary directory and counts the numbered lines found there. A
 * killed child leaves its last lines in the cache alone; opening the appender again on the same
 * directory moves them to the log files. Waiting for "ready" before the kill makes sure that there
 * are lines to find.
 */
#include <algorithm>
#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "log/log.h"
#include "logfile/appender.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/log_reader.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace norq::test {
namespace {

using testing::ContainsRegex;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// The numbers of the lines that `logging_process` wrote.
std::vector<int> LineNumbers(const std::string& text) {
  std::vector<int> numbers;
  // `at += 3` steps past the match and onto the digits, and atoi stops at the >, so "][<42>"
  // yields 42.
  for (size_t at = 0; (at = text.find("][<", at)) != std::string::npos;) numbers.push_back(std::atoi(&text[at += 3]));
  return numbers;
}

class LoggingProcess : public testing::Test {
 protected:
  // SIGKILL lets no exit handler run, so the child cannot store its cache. The wait also shows
  // that it had not ended by itself before.
  static void Kill(ChildProcess& child) {
    child.Kill();
    EXPECT_EQ(child.Wait(), ChildProcess::KilledBy(SIGKILL));
  }

  LogContent ReadAfterAnotherRun() const {
    // Opening takes over the cache left in the directory. The private key is needed for blocks
    // that a child encrypted, although this run itself has no key.
    log_open(LogMode::kAsync, dir_.path(), "app", "");
    log_close();
    return ReadLogDirectory(dir_.path(), kServerPrivateKey);
  }

  const LogCapture restores_sink_and_threshold_;
  const TempDir dir_;
};

TEST_F(LoggingProcess, TheNextOpenStoresTheLinesOfAKilledProcess) {
  size_t expected_lines = 0;
  for (const char* key : {"", kServerPublicKey}) {
    ChildProcess child({LOGGING_PROCESS, "wait", dir_.path(), key});
    ASSERT_TRUE(child.AwaitOutput("ready"));
    Kill(child);
    // The killed child's lines are not in the log files yet: 0 in the first round, and in the
    // second the 100 of the first.
    EXPECT_EQ(LineNumbers(ReadLogDirectory(dir_.path()).Text()).size(), expected_lines);

    const LogContent content = ReadAfterAnotherRun();
    EXPECT_TRUE(content.Intact());
    EXPECT_EQ(LineNumbers(content.Text()).size(), expected_lines += 100);
  }
  EXPECT_THAT(ReadLogDirectory(dir_.path()).Text(),
              ContainsRegex("^~~~~~ begin of mmap ~~~~~\n\\^.*<99>\n~~~~~ end of mmap ~~~~~\\[[^\n]*\\]\n\\^"));
}

TEST_F(LoggingProcess, ReadLogPrintsADirectorysCacheAfterItsLogFiles) {
  log_open(LogMode::kAsync, dir_.path(), "app", "");
  log_close();
  const std::string stored = ReadLogDirectory(dir_.path()).Text();
  // StartsWith would accept an empty text below, so the first run must have stored something.
  ASSERT_THAT(stored, HasSubstr("$$$$$$$$$$["));
  ChildProcess child({LOGGING_PROCESS, "wait", dir_.path()});
  ASSERT_TRUE(child.AwaitOutput("ready"));
  Kill(child);

  ChildProcess read_log({READ_LOG, dir_.path()});
  EXPECT_EQ(read_log.Wait(), 0);
  EXPECT_THAT(read_log.output(), StartsWith(stored));
  EXPECT_THAT(read_log.output(), EndsWith("[<99>\n"));
  EXPECT_EQ(LineNumbers(read_log.output()).size(), 100);
}

TEST_F(LoggingProcess, AKillInTheMidstOfAFloodLeavesWhatWasStoredReadable) {
  ChildProcess child({LOGGING_PROCESS, "flood", dir_.path()});
  ASSERT_TRUE(child.AwaitOutput("ready"));
  std::vector<int> stored;
  ASSERT_TRUE(Eventually([&] { return !(stored = LineNumbers(ReadLogDirectory(dir_.path()).Text())).empty(); }));
  Kill(child);

  LogContent content = ReadAfterAnotherRun();
  EXPECT_LE(std::erase_if(content.blocks, [](const LogBlock& block) { return !block.readable; }), 1);  // A torn one.
  const std::string text = content.Text();
  const std::vector<int> numbers = LineNumbers(text);
  ASSERT_GE(numbers.size(), stored.size());
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), numbers.begin()));
  // Strictly rising, with gaps allowed: no line may be stored twice or out of order, but those of
  // a torn block are lost.
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal()), numbers.end());
  EXPECT_EQ(CountOf(text, "$$$$$$$$$$["), 1);
}

TEST_F(LoggingProcess, ReturnsFromMainWithBusyQueuesAndAnOpenAppender) {
  ChildProcess child({LOGGING_PROCESS, "return", dir_.path()});
  ASSERT_EQ(child.Wait(), 0);
  const LogContent content = ReadLogDirectory(dir_.path());
  EXPECT_TRUE(content.Intact());
  EXPECT_EQ(LineNumbers(content.Text()).size(), 100);
  // Each of the two queues logs it once directly and again in the posted call that runs before the
  // awaited probe: 2 * 2 = 4.
  EXPECT_GE(CountOf(content.Text(), "[busy\n"), 4);
}

TEST_F(LoggingProcess, ASecondProcessLeavesTheCacheToTheFirst) {
  ChildProcess child({LOGGING_PROCESS, "wait", dir_.path()});
  ASSERT_TRUE(child.AwaitOutput("ready"));
  const std::string second = ReadAfterAnotherRun().Text();
  EXPECT_THAT(second, HasSubstr("use mmap:0\n"));
  EXPECT_THAT(LineNumbers(second), testing::IsEmpty());

  // The cache becomes free only with the death of the first process, and the next open then finds
  // its lines.
  Kill(child);
  EXPECT_EQ(LineNumbers(ReadAfterAnotherRun().Text()).size(), 100);
}

TEST_F(LoggingProcess, AForkedChildNeitherHangsAtExitNorTouchesTheCache) {
  ChildProcess child({LOGGING_PROCESS, "fork", dir_.path()});
  ASSERT_TRUE(child.AwaitOutput("ready"));
  // The child says ready only after its five forks have ended well, so their exit handlers have
  // already run and stored nothing.
  EXPECT_EQ(ReadLogDirectory(dir_.path()).Text(), "");
  Kill(child);

  const std::string text = ReadAfterAnotherRun().Text();
  EXPECT_EQ(LineNumbers(text).size(), 100);
  EXPECT_THAT(text, Not(HasSubstr("from the child")));
}

}  // namespace
}  // namespace norq::test
