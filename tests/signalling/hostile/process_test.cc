/*
 * Runs hosts as child processes and judges them by their exit status and by the log files they
 * leave. The fixture holds the loopback servers and a directory, which successive children of a
 * test share, so a later one starts from what an earlier one left. The children exit at awkward
 * moments, unload the library, run under hard limits or are killed. Where the log matters, the
 * test reads the directory after the child has ended.
 */
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "platform/file.h"
#include "signalling/hostile/dice.h"
#include "support/access_point.h"
#include "support/child_process.h"
#include "support/lbs_server.h"
#include "support/log_reader.h"
#include "support/temp_dir.h"

namespace norq::test {
namespace {

using Message = vantry::protocol::ap::CServiceMsgApReq;

/// The sample lines of a page: those of its code blocks that begin like a log line.
std::vector<std::string> SampleLines(const std::string& page) {
  std::vector<std::string> samples;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("    [")) samples.push_back(line.substr(4));
  }
  return samples;
}

/// Whether a line of `log` is `sample` but for its numbers, and their signs: the zone's offset may be "+8.0" or "-5.0".
bool HasLineLike(const std::string& log, const std::string& sample) {
  // Escaping comes first, since it would otherwise spoil the inserted number pattern. For a sample
  // "[+8.0]" it gives "\[\+8\.0\]"; then "\+8" and "0" each become "[+-]?[0-9]+", so the line
  // "[-5.0]" matches too.
  const std::regex special(R"([\\^$.|?*+()\[\]{}])");
  const std::regex signed_number(R"((\\\+|-)?[0-9]+)");
  const std::regex pattern(
      std::regex_replace(std::regex_replace(sample, special, "\\$&"), signed_number, "[+-]?[0-9]+"));
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, pattern)) return true;
  }
  return false;
}

class ProcessTest : public testing::Test {
 protected:
  ProcessTest() {
    // Each message is preceded by a push, so the hosts also receive unasked data. "reset" and
    // "close" are the payloads with which the awkward host has its link dropped. Returning false
    // leaves the normal answer to the access point.
    ap_.SetScript([](Peer& peer, const Packet& packet) {
      if (packet.uri != Message::kUri) return false;
      const std::string payload = packet.As<Message>().payload;
      if (payload == "reset") peer.Reset();
      if (payload == "close") peer.Close();
      peer.Send(AccessPoint::Push(1, "news"));
      return false;
    });
  }

  /// The command for a host that keeps requests going for that long.
  std::vector<std::string> Host(const std::string& scenario, size_t microseconds = 0) const {
    return {HOSTILE_HOST, scenario, lbs_.ip(), directory_.path(), std::to_string(microseconds)};
  }

  /// Without those of a block that a kill has torn.
  std::string StoredLines() const {
    LogContent content = ReadLogDirectory(directory_.path());
    std::erase_if(content.blocks, [](const LogBlock& block) { return !block.readable; });
    return content.Text();
  }

  AccessPoint ap_;
  LbsServer lbs_{{ap_.url()}};
  TempDir directory_;
};

TEST_F(ProcessTest, AHostMayExitWithRequestsInFlight) {
  Dice dice;
  for (int round = 0; round < 2; ++round) {
    for (const char* scenario : {"return", "return while logging in", "exit in a callback", "destroy at exit"}) {
      // The span is below 2^16 microseconds, about 65 ms, and often far shorter, so the exit falls
      // at very different points of the traffic.
      ASSERT_EQ(ChildProcess(Host(scenario, dice.OfAnySize(16))).Wait(), 0) << scenario;
    }
  }
  EXPECT_TRUE(ReadLogDirectory(directory_.path()).Intact());
}

TEST_F(ProcessTest, AnExitStopsTheLbsLoopWhileOneOfItsHandlersRuns) {
  // The child exits with 3 if the queued work ran after all, and with 4 if the I/O thread was
  // still there after 30 seconds.
  EXPECT_EQ(ChildProcess({LBS_EXIT_HOST}).Wait(), 0);
}

TEST_F(ProcessTest, AHostMayUnloadTheLibraryAfterDestroyAndLoadItAgain) {
  EXPECT_EQ(ChildProcess({PLUGIN_LOADER, HOSTILE_PLUGIN, SHARED_LIBRARY, lbs_.ip(), directory_.path()}).Wait(), 0);
}

TEST_F(ProcessTest, AHostMayHaveTimerSignalsManyDescriptorsAndADeadlySigpipe) {
  // The next login then writes to a connection that is gone.
  lbs_.SetScript([url = ap_.url()](Peer& peer, const Packet& packet) {
    peer.Send(LbsServer::Answer(packet, {url}));
    peer.Close();
    return true;
  });
  EXPECT_EQ(ChildProcess(Host("awkward")).Wait(std::chrono::minutes(2)), 0);
}

TEST_F(ProcessTest, AHostMayLimitFileSizesBelowTheLogCache) {
  EXPECT_EQ(ChildProcess(Host("file size limit")).Wait(), 0);
  const LogContent content = ReadLogDirectory(directory_.path());
  EXPECT_TRUE(content.Intact());
  // Shows that the limit was really met; without a failed write the test would prove nothing.
  EXPECT_THAT(content.Text(), testing::HasSubstr("write file error:"));
}

TEST_F(ProcessTest, TheLogFormatPageShowsLinesThatTheServiceWrites) {
  ASSERT_EQ(ChildProcess(Host("return")).Wait(), 0);
  const std::string log = StoredLines();
  const std::vector<std::string> samples = SampleLines(platform::ReadFile(LOG_FORMAT_PAGE).value());
  // An empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(samples.empty());
  for (const std::string& sample : samples) EXPECT_TRUE(HasLineLike(log, sample)) << sample;
}

TEST_F(ProcessTest, TheRunAfterASigkillStoresTheCacheBehindWhatWasStored) {
  // A minute is far longer than the 300 ms at most between "ready" and the kill, so the victim
  // cannot return by itself first.
  constexpr size_t kUntilKilledUs = 60'000'000;
  Dice dice;
  bool recovered_any = false;
  for (int round = 0; round < 5; ++round) {
    ChildProcess victim(Host("return", kUntilKilledUs));
    ASSERT_TRUE(victim.AwaitOutput("ready"));
    std::this_thread::sleep_for(std::chrono::microseconds(dice.Below(300'000)));
    victim.Kill();
    ASSERT_EQ(victim.Wait(), ChildProcess::KilledBy(SIGKILL));

    // Both must be read before the next run, which works in the same directory and moves the cache
    // into the log.
    const std::string stored = StoredLines();
    const std::string cached = ParseCache(platform::ReadFile(directory_ / "signalling_service.mmap3").value()).Text();
    // Empty at most in the first round, when its block had left the cache but not reached the file.
    recovered_any = recovered_any || !cached.empty();
    ASSERT_EQ(ChildProcess(Host("return")).Wait(), 0);

    const std::string after = StoredLines();
    ASSERT_TRUE(after.starts_with(stored)) << "round " << round;
    // The search starts where the old text ends, so an equal passage stored earlier does not
    // count. An empty `cached` is found trivially, which is why at least one round must have had
    // something to recover.
    ASSERT_NE(after.find(cached, stored.size()), std::string::npos) << "round " << round;
  }
  EXPECT_TRUE(recovered_any);
}

}  // namespace
}  // namespace norq::test
