#include "transport/longlink/smart_heartbeat.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>

#include "app/network_info.h"
#include "transport/longlink/link_fixture.h"

namespace norq::transport {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;

constexpr int64_t kWeekSeconds = 604'800;

class SmartHeartbeatTest : public AppFixture {
 protected:
  SmartHeartbeatTest() { BecomeInactive(); }

  /// Puts a record into the store that the next learner gets.
  void Store(uint32_t interval, bool stable, int64_t age_seconds = 0, std::string network = "") {
    if (network.empty()) currentNetworkKey(network);
    store_.Create(network);
    store_.SetValue(store_.selected_section(), "curHeart", interval);
    store_.SetValue(store_.selected_section(), "stable", stable);
    store_.SetValue(store_.selected_section(), "modifyTime", get_unix_time_of_day().seconds - age_seconds);
  }

  void Establish() {
    learner_.emplace(active_logic_, store_,
                     [this](HeartReport code, const NetHeartRecord&, bool flag) { reports_.emplace_back(code, flag); });
    learner_->OnLongLinkEstablished();
  }

  /// One heartbeat for each letter, 's' a success and 'f' a time-out. Gives the intervals used, in seconds.
  std::vector<uint32_t> Beat(std::string_view results, uint64_t lateness_ms = 0) {
    std::vector<uint32_t> intervals;
    for (const char result : results) {
      const uint32_t interval = learner_->GetNextHeartbeatInterval();
      intervals.push_back(interval / 1000);
      clock_.Advance(interval + lateness_ms);
      learner_->JudgeDozeStyle();
      learner_->OnHeartbeatStart();
      learner_->OnHeartResult(result == 's', result == 'f');
    }
    return intervals;
  }

  std::string SavedText() const {
    std::ostringstream text;
    text << std::ifstream(path_).rdbuf();
    return text.str();
  }
  const NetHeartRecord& record() const { return learner_->record(); }

  const std::string path_ = host_.dir() / "heartbeat.ini";
  SpecialINI store_{path_};
  std::vector<std::pair<int, bool>> reports_;
  std::optional<SmartHeartbeat> learner_;
};

TEST_F(SmartHeartbeatTest, ClimbsToTheHighestIntervalAndSettlesThere) {
  Establish();
  EXPECT_THAT(Beat("ssssss"), ElementsAre(210, 210, 210, 210, 210, 270));
  EXPECT_THAT(SavedText(), HasSubstr("curHeart=270000"));
  EXPECT_THAT(Beat("sssssssssssssssssss"), ElementsAre(270, 270, 330, 330, 330, 390, 390, 390, 450, 450, 450, 510, 510,
                                                       510, 570, 570, 570, 580, 580));
  EXPECT_FALSE(record().is_stable_);
  Beat("s");
  EXPECT_TRUE(record().is_stable_);
  EXPECT_THAT(reports_, ElementsAre(Pair(0, false)));

  SetForeground(true);
  EXPECT_EQ(learner_->GetNextHeartbeatInterval(), 210'000U);
}

TEST_F(SmartHeartbeatTest, DecidesFromAStoredRecordAndTheResultsOfAProvenLink) {
  const struct {
    const char* name;
    uint32_t interval;
    bool stable;
    int64_t age_seconds;
    const char* results;
    uint32_t next_interval;
    bool next_stable;
    std::vector<std::pair<int, bool>> reports;
  } cases[] = {
      {"settles below a failing value", 390'000, false, 0, "fff", 310'000, true, {{0, false}}},
      {"but not below the minimum", 270'000, false, 0, "fff", 210'000, true, {{0, false}}},
      {"only failures in a row count", 390'000, false, 0, "ffsff", 390'000, false, {}},
      {"the minimum is never given up", 210'000, false, 0, "ffff", 210'000, false, {}},
      {"a stable value fails", 390'000, true, 0, "fff", 210'000, false, {{2, true}, {2, true}, {2, true}, {1, true}}},
      {"a stable value is kept", 390'000, true, kWeekSeconds - 3600, "sss", 390'000, true, {}},
      {"and probed after a week", 390'000, true, kWeekSeconds, "s", 410'000, false, {{1, false}}},
      {"unless it is the highest", 580'000, true, kWeekSeconds, "s", 580'000, true, {}},
      {"too low a stored value", 1000, false, 0, "", 210'000, false, {}},
      {"too high a stored value", 600'001, false, 0, "", 580'000, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    Store(c.interval, c.stable, c.age_seconds);
    Establish();
    Beat(std::string("sss") + c.results);
    EXPECT_EQ(learner_->GetNextHeartbeatInterval(), c.next_interval);
    EXPECT_EQ(record().is_stable_, c.next_stable);
    EXPECT_EQ(reports_, c.reports);
  }
  EXPECT_THAT(log_.Fatals(), IsEmpty());
}

TEST_F(SmartHeartbeatTest, FailuresOfUnprovenLinksBlameTheNetworkAndNotTheInterval) {
  Store(390'000, false);
  Establish();
  for (int link = 0; link < 6; ++link) {
    EXPECT_THAT(reports_, IsEmpty());
    learner_->OnLongLinkEstablished();
    learner_->OnHeartbeatStart();
    learner_->OnLongLinkDisconnect();
  }
  EXPECT_THAT(reports_, ElementsAre(Pair(3, false)));
  EXPECT_EQ(record().cur_heart_, 390'000U);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(SmartHeartbeatTest, LateTimersOnAMobileNetworkLeaveOnlyTheTwoExtremes) {
  SetNetwork(kMobile);
  Establish();
  EXPECT_THAT(Beat("sssssfff", 20'000), ElementsAre(210, 210, 210, 210, 210, 580, 580, 580));
  EXPECT_EQ(record().cur_heart_, 210'000U);
  EXPECT_EQ(record().heart_type_, kHeartDozeStyle);

  Establish();
  EXPECT_EQ(Beat("ssssss", 19'999).back(), 270U);
}

TEST_F(SmartHeartbeatTest, AFullStoreLosesItsOldestAndItsImplausibleRecords) {
  for (int i = 0; i < 19; ++i) Store(300'000, true, 100 + i, "network-" + std::to_string(i));
  Store(300'000, true, -100, "from-the-future");
  store_.Create("without-a-time");
  Establish();

  EXPECT_THAT(SavedText(),
              testing::AllOf(HasSubstr("network-17"), Not(HasSubstr("network-18")), Not(HasSubstr("from-the-future")),
                             Not(HasSubstr("without-a-time")), HasSubstr("curHeart=210000")));
}

}  // namespace
}  // namespace norq::transport
