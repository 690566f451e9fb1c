/*
 * Checks how SimpleIPPortSort turns outcomes into bans and rankings, and what it keeps in its
 * file. A history is a number that is shifted left for each counted outcome, with the newest in
 * the lowest bit and 1 for a failure, so "FsF" is 5. The fixture advances a stopped clock between
 * outcomes, and it holds the object in an optional so that a test can restart it on the same or on
 * a prepared file.
 */
#include "transport/address/simple_ipport_sort.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "transport/support/fake_host.h"

namespace norq::transport {
namespace {

using Ips = std::vector<std::string>;

constexpr uint16_t kPort = 443;
// One millisecond past the ten seconds within which the same outcome for an address is not counted
// again.
constexpr uint64_t kNextOutcomeDueMs = 10'001;
constexpr int kRounds = 200;  ///< Of a random ranking: enough for every order of three candidates to show.

class SimpleIPPortSortTest : public testing::Test {
 protected:
  SimpleIPPortSortTest() { sort_.emplace(); }

  /// `outcomes` holds an 'F' for each failure and an 's' for each success, oldest first.
  void Record(const std::string& ip, std::string_view outcomes) {
    for (const char outcome : outcomes) {
      clock_.Advance(kNextOutcomeDueMs);
      sort_->RecordOutcome(ip, kPort, outcome == 's');
    }
  }

  Ips Rank(const Ips& ips, size_t count = 100) const {
    std::vector<IpPortEntry> items;
    for (const std::string& ip : ips) items.push_back({ip, kPort});
    sort_->RankCandidates(items, count);
    Ips ranked;
    for (const IpPortEntry& item : items) ranked.push_back(item.ip);
    return ranked;
  }

  std::set<Ips> OrdersOf(const Ips& ips) const {
    std::set<Ips> orders;
    for (int round = 0; round < kRounds; ++round) orders.insert(Rank(ips));
    return orders;
  }

  // A banned address is left out of the ranking, so a list of that address alone comes back empty.
  bool Banned(const std::string& ip) const { return Rank({ip}).empty(); }

  void RestartWith(const std::string& file_text) {
    // The old object goes before the file is replaced, so nothing that it does on its way out can
    // overwrite the prepared text.
    sort_.reset();
    ASSERT_TRUE(platform::ReplaceFile(file_, file_text));
    sort_.emplace();
  }

  std::string Saved() {
    // Has the history written out first, so that the file shows the present state; "no file"
    // stands for one that cannot be read.
    sort_->InitHistory2BannedList(true);
    return platform::ReadFile(file_).value_or("no file");
  }

  static std::string RecordText(const std::string& items, const std::string& network = "no_ssid_wifi", int age_s = 0) {
    const std::string time = std::to_string(get_unix_time_of_day().seconds - age_s);
    return "<record netinfo=\"" + network + "\" time=\"" + time + "\">\n" + items + "</record>\n";
  }
  static std::string ItemText(const std::string& ip, const std::string& outcomes) {
    return "    <item ip=\"" + ip + "\" port=\"443\" historyresult=\"" + outcomes + "\"/>\n";
  }

  test::ManualClock clock_;
  test::FakeHost host_;
  const std::string directory_ = host_.dir() / "host";
  const std::string file_ = directory_ + "/ipportrecords2.xml";
  std::optional<SimpleIPPortSort> sort_;
};

TEST_F(SimpleIPPortSortTest, BanGrowsWithTheFailuresInARow) {
  const struct {
    const char* outcomes;
    uint64_t ban_ms;
  } cases[] = {
      {"FF", 0},
      {"FFssssssF", 0},
      {"FFF", 360'000},
      {"FsFsF", 360'000},
      {"FFFFsF", 360'000},
      {"FFFF", 720'000},
      {"FFFFF", 1'080'000},
      {"FFFFFF", 1'440'000},
      {"FFFFFFF", 1'800'000},
      {"FFFFFFFFFF", 1'800'000},
      {"FFFFs", 360'000 - kNextOutcomeDueMs},
  };
  for (const auto& [outcomes, ban_ms] : cases) {
    SCOPED_TRACE(outcomes);
    // The pattern doubles as the address, so each case has a history of its own.
    const std::string ip = outcomes;
    Record(ip, outcomes);
    if (ban_ms != 0) {
      clock_.Advance(ban_ms - 1);
      EXPECT_TRUE(Banned(ip));
      clock_.Advance(1);
    }
    EXPECT_FALSE(Banned(ip));
  }
}

TEST_F(SimpleIPPortSortTest, BanHitsOnePortAndIsLogged) {
  Record("a", "FFFF");
  const test::LogCapture log;
  std::vector<IpPortEntry> items = {{"a", kPort}, {"a", 80}};
  sort_->RankCandidates(items, 5);

  EXPECT_EQ(items, (std::vector<IpPortEntry>{{"a", 80}}));
  EXPECT_TRUE(log.Contains("a:443 ban time:720000"));
  EXPECT_TRUE(log.Contains("ip:a, port:443, is ban!!"));
}

TEST_F(SimpleIPPortSortTest, OutcomeRepeatedWithinTenSecondsCountsOnce) {
  // Built before the clock moves, since the record keeps the time at which it was begun.
  const std::string expected = RecordText(ItemText("a", "5"));
  sort_->RecordOutcome("a", kPort, false);
  clock_.Advance(2000);
  sort_->RecordOutcome("a", kPort, true);
  clock_.Advance(8000);
  // Exactly 10,000 ms after the first failure, which is still too soon; so is the success, 8,000
  // ms after the last. One millisecond later the failure counts, which makes failure, success,
  // failure: binary 101, or 5.
  sort_->RecordOutcome("a", kPort, false);
  sort_->RecordOutcome("a", kPort, true);
  clock_.Advance(1);
  sort_->RecordOutcome("a", kPort, false);

  EXPECT_FALSE(Banned("a"));
  EXPECT_EQ(Saved(), expected);
}

TEST_F(SimpleIPPortSortTest, KnownAddressesComeHealthiestFirst) {
  Record("twice", "FF");
  Record("failed earlier", "F");
  Record("failed later", "Fs");
  Record("fine earlier", "s");
  Record("fine later", "s");

  // Fewer failures rank higher, and of two addresses without one the later success leads. "failed
  // later" stays behind "failed earlier", although a success followed its failure.
  const Ips ranked = {"fine later", "fine earlier", "failed earlier", "failed later", "twice"};
  EXPECT_EQ(OrdersOf(ranked), std::set<Ips>{ranked});
  EXPECT_EQ(Rank({"twice", "failed later", "fine earlier"}, 2), (Ips{"fine earlier", "failed later"}));
  EXPECT_EQ(Rank(ranked, 0), Ips{});
}

TEST_F(SimpleIPPortSortTest, UnknownAddressesAreMixedInAtRandomWithoutTheHostsGenerator) {
  Record("good", "s");
  Record("bad", "F");
  std::srand(1);
  // Notes what rand() gives first after this seed and then seeds again. If the ranking drew from
  // the same generator, the last check would see another number.
  const int hosts_next = std::rand();
  std::srand(1);

  // "good" stays ahead of "bad" in each order, while "new" may take any of the three positions. In
  // the check below, entries with the same address are kept apart.
  EXPECT_EQ(OrdersOf({"bad", "good", "new"}),
            (std::set<Ips>{{"new", "good", "bad"}, {"good", "new", "bad"}, {"good", "bad", "new"}}));
  EXPECT_EQ(OrdersOf({"x", "x", "y", "y"}), (std::set<Ips>{{"x", "y", "x", "y"}, {"y", "x", "y", "x"}}));
  EXPECT_EQ(std::rand(), hosts_next);
}

TEST_F(SimpleIPPortSortTest, RestartKeepsTheOutcomesButNoBan) {
  Record("a", "FFF");
  Record("b", "s");
  // emplace destroys the old object before it builds the new one, which then starts from the file.
  sort_.emplace();

  EXPECT_EQ(OrdersOf({"a", "b"}), (std::set<Ips>{{"b", "a"}}));
  // The three failures read back did not ban "a", but they count: one more brings the ban at once.
  Record("a", "F");
  EXPECT_TRUE(Banned("a"));
}

TEST_F(SimpleIPPortSortTest, RemovedHistoryReturnsAtTheNextRebuild) {
  Record("a", "FFF");
  Record("b", "FFF");
  sort_->RemoveIpHistory("a");
  Record("a", "F");
  // After the removal "a" has a single new failure and is listed, while "b" is still banned.
  EXPECT_EQ(Rank({"a", "b"}), Ips{"a"});

  // The rebuild brings the earlier failures of "a" back, so that one further failure is enough for
  // a ban.
  sort_->InitHistory2BannedList(false);
  Record("a", "F");
  EXPECT_TRUE(Banned("a"));
}

TEST_F(SimpleIPPortSortTest, FileKeepsSixtyFourOutcomesOfWhichEightCount) {
  // "top" is 2 to the 62nd: shifted, with the new failure added, it fills the sign bit and reads
  // as -9223372036854775807. "all" has each bit set and stays -1. The eight failures of "old",
  // 65280, lie just above the eight bits that count, so it has one recent failure and no ban, and
  // is saved as 2 * 65280 + 1 = 130561.
  RestartWith(RecordText(ItemText("top", "4611686018427387904") + ItemText("all", "-1") + ItemText("old", "65280")));
  for (const char* ip : {"top", "all", "old"}) sort_->RecordOutcome(ip, kPort, false);

  EXPECT_TRUE(Banned("all"));
  EXPECT_FALSE(Banned("old"));
  EXPECT_EQ(Saved(),
            RecordText(ItemText("top", "-9223372036854775807") + ItemText("all", "-1") + ItemText("old", "130561")));
}

TEST_F(SimpleIPPortSortTest, RecordsOfOtherNetworksAreKeptUnusedUntilTheyExpire) {
  const std::string bad = ItemText("a", "255");
  const std::string kept = RecordText(bad, "home &amp; office", 86'399);
  // For the present network, the records that are a full day old, dated in the future, or without
  // a readable time are dropped. The other network's has one second left.
  RestartWith(RecordText(bad, "no_ssid_wifi", 86'400) + kept + RecordText(bad, "no_ssid_wifi", -1) +
              "<record netinfo=\"no_ssid_wifi\"/><record netinfo=\"no_ssid_wifi\" time=\"soon\"/>");
  sort_->RecordOutcome("a", kPort, false);
  // The history starts at 1; had one of the records with 255 been taken over, it would be 511.
  const std::string fresh = RecordText(ItemText("a", "1"));

  EXPECT_FALSE(Banned("a"));
  EXPECT_EQ(Saved(), kept + "\n" + fresh);
  clock_.Advance(1000);
  EXPECT_EQ(Saved(), fresh);
}

TEST_F(SimpleIPPortSortTest, WithoutANetworkNothingIsRecordedOrRanked) {
  Record("a", "FFF");
  test::TestEnvironment::Change([](auto& world) { world.network = kNoNet; });
  Record("b", "FFF");

  EXPECT_FALSE(Banned("b"));
  EXPECT_EQ(Saved().find("\"b\""), std::string::npos);
  // The ban earned on the earlier network is not applied while there is none.
  EXPECT_FALSE(Banned("a"));
}

TEST_F(SimpleIPPortSortTest, DamagedFileStartsAnEmptyHistory) {
  const std::string whole = RecordText(ItemText("a", "255"));
  std::string nested;
  // Deep enough to exhaust the stack of a parser that calls itself for each level.
  for (int depth = 0; depth < 100'000; ++depth) nested += "<record>";
  // The length is given because the text begins with a NUL, at which a plain C string would end.
  Ips damaged = {std::string("\0\xFF\xFE garbage", 11), nested, "</record>" + whole,
                 "<!DOCTYPE x><other/>stray<record/>"};
  // Cuts the valid file every seven bytes, from empty up to a piece that lacks at least the
  // closing bracket.
  for (size_t length = 0; length < whole.rfind('>'); length += 7) damaged.push_back(whole.substr(0, length));

  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 100));
    RestartWith(text);
    sort_->RecordOutcome("a", kPort, false);
    // A result of 1 shows that nothing was salvaged, not even from the text that holds a whole
    // record behind a stray closing tag.
    EXPECT_EQ(Saved(), RecordText(ItemText("a", "1")));
  }
}

TEST_F(SimpleIPPortSortTest, WorksWithoutItsDirectoryAndSavesOnceThereIsOne) {
  sort_.reset();
  std::filesystem::remove_all(directory_);
  // A plain file under the directory's name keeps the history file from being created below it.
  ASSERT_TRUE(platform::ReplaceFile(directory_, "a file in the directory's place"));
  sort_.emplace();
  Record("a", "FFF");
  EXPECT_TRUE(Banned("a"));
  EXPECT_EQ(Saved(), "no file");

  std::filesystem::remove(directory_);
  std::filesystem::create_directory(directory_);
  // The three failures stayed in memory through the failed save: binary 111, or 7.
  EXPECT_NE(Saved().find(ItemText("a", "7")), std::string::npos);
}

TEST_F(SimpleIPPortSortTest, WithoutAnApplicationPathNothingIsStored) {
  app::RegisterCallback(nullptr);
  sort_.emplace();
  Record("a", "FFF");
  EXPECT_TRUE(Banned("a"));

  sort_.emplace();
  // If the three failures had been stored, this fourth would bring a ban, as it does after a
  // restart with a file.
  Record("a", "F");
  EXPECT_FALSE(Banned("a")) << "the earlier failures were read back from somewhere";
}

TEST_F(SimpleIPPortSortTest, SaveThatRunsOutOfSpaceLeavesTheOldFile) {
  Record("a", "F");
  const std::string old_text = Saved();
  Record("b", "F");

  rlimit usual{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &usual), 0);
  const rlimit tiny{20, usual.rlim_max};
  // Writing past the limit raises SIGXFSZ, which would end the process; when it is ignored, the
  // write fails with an error.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // The limit holds for the whole process, so just this save runs under it, and the checks wait
  // until it is lifted.
  const std::string after_failed_save = Saved();
  setrlimit(RLIMIT_FSIZE, &usual);
  std::signal(SIGXFSZ, handler);

  EXPECT_EQ(after_failed_save, old_text);
  // The outcome that could not be saved is still in memory and goes out with the next save.
  EXPECT_NE(Saved().find(ItemText("b", "1")), std::string::npos);
}

}  // namespace
}  // namespace norq::transport
