/*
 * Checks when the application counts as active, what the host queries answer without a callback,
 * and how the network key is formed. The activity tests step a manual clock, drain the shared
 * message queue, and compare the text that the slots have gathered since the last step. The logic
 * is a process-wide singleton, so the fixture destroys it after each test to give the next one a
 * fresh start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "app/base_event.h"
#include "app/host_info.h"
#include "app/network_info.h"
#include "runtime/shared_singleton.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq {
namespace {

class Activity : public testing::Test {
 protected:
  Activity() {
    logic_->ForegroundChanged.connect([this](bool on) { events_ += on ? "foreground " : "background "; });
    logic_->ActiveChanged.connect([this](bool on) { events_ += on ? "active " : "inactive "; });
  }
  ~Activity() override { SharedSingleton<ActiveLogic>::Destroy(); }

  std::string After(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(MessageQueue::SharedMessageQueue());
    return std::exchange(events_, "");
  }

  std::string Notify(bool foreground) {
    baseevent::NotifyForeground(foreground);
    return After(0);
  }

  // Declared before `logic_`, so that manual time is in place when the singleton is created.
  test::ManualClock clock_;
  std::string events_;
  const std::shared_ptr<ActiveLogic> logic_ = SharedSingleton<ActiveLogic>::Get();
};

TEST_F(Activity, AnApplicationThatNeverShowsBecomesInactiveUntilItDoes) {
  EXPECT_EQ(After(599'999), "");
  EXPECT_EQ(After(1), "inactive ");
  EXPECT_FALSE(logic_->ActiveFlag());
  EXPECT_EQ(Notify(true), "foreground active ");
  EXPECT_EQ(logic_->ForegroundChangeTick(), CurrentTickMs());
  EXPECT_EQ(Notify(true), "");
  EXPECT_EQ(After(6'000'000), "");
}

// The first stay of 599'000 ms is void once the foreground returns. After 599'999 ms more the sum
// is far above 600'000, yet it takes one further millisecond to complete an unbroken span.
TEST_F(Activity, OnlyTenUnbrokenMinutesInTheBackgroundCount) {
  EXPECT_EQ(Notify(true), "foreground ");
  EXPECT_EQ(Notify(false), "background ");
  EXPECT_EQ(After(599'000), "");
  EXPECT_EQ(Notify(true), "foreground ");
  EXPECT_EQ(Notify(false), "background ");
  EXPECT_EQ(After(599'999), "");
  EXPECT_EQ(After(1), "inactive ");
}

TEST(HostInfo, WithoutACallbackTheAnswersAreEmptyAndLogged) {
  const test::LogCapture log;
  EXPECT_EQ(app::GetProxyInfo("host").type, ProxyType::kNone);
  EXPECT_EQ(app::GetAppFilePath(), "");
  EXPECT_FALSE(app::GetAccountInfo().has_account);
  EXPECT_EQ(app::GetClientVersion(), 0U);
  ASSERT_EQ(log.Count("[ASSERT(sg_callback != NULL)]"), 4U);
  EXPECT_EQ(log.Lines("sg_callback")[0].function, "norq::app::GetProxyInfo");
}

TEST(NetworkInfo, TheKeyIsEmptyWithoutANetwork) {
  std::string key;
  EXPECT_EQ(currentNetworkKey(key), kWifi);
  EXPECT_EQ(key, "no_ssid_wifi");
  // `key` still holds the Wi-Fi key here, so the empty result below shows that the function clears
  // its output.
  test::TestEnvironment::Change([](auto& world) { world.network = kNoNet; });
  EXPECT_EQ(currentNetworkKey(key), kNoNet);
  EXPECT_EQ(key, "");
}

}  // namespace
}  // namespace norq
