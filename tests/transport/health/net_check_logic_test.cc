/*
 * Feeds runs of link successes and failures to the logic that decides when to diagnose the
 * network, and reads its decisions from the captured log. The timing tests leave the long link
 * without hosts, so a check that starts ends in a complaint, and they move a manual clock to find
 * the exact millisecond at which the next may start. The last two tests configure hosts, to see
 * what a check refuses to do and what it connects to.
 */
#include "transport/health/net_check_logic.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"
#include "transport/address/net_source.h"
#include "transport/support/recording_callback.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

constexpr char kGoesBad[] = "FFFFFFF";
constexpr char kRecovers[] = "sssssssssssssssss";

class NetCheckLogicTest : public testing::Test {
 protected:
  using Update = void (NetCheckLogic::*)(int, bool);

  // The configuration is static, so it is reset on both sides of a test to keep hosts from leaking
  // between tests.
  NetCheckLogicTest() { NetSource::ResetConfigurationForTest(); }
  ~NetCheckLogicTest() override { NetSource::ResetConfigurationForTest(); }

  /// Reports a success for each 's' and a failure for each 'F'. True when the last of them, and no other, started a
  /// check; without hosts, a check shows as its complaint about that.
  bool LastStartsCheck(NetCheckLogic& logic, std::string_view results,
                       Update update = &NetCheckLogic::UpdateLongLinkInfo) {
    // Later queries of the log therefore see only what the latest call of this function caused.
    log_.Clear();
    for (const char result : results) {
      EXPECT_FALSE(log_.Contains("longlink host is empty.")) << results;
      (logic.*update)(0, result == 's');
    }
    return log_.Contains("longlink host is empty.");
  }

  void GoBad() {
    // A fresh logic has no earlier check behind it, so spacing cannot hold this one back.
    NetCheckLogic logic;
    for (int i = 0; i < 7; ++i) logic.UpdateLongLinkInfo(i, false);
  }

  test::ManualClock clock_;
  test::LogCapture log_;
  test::RecordingCallback callback_;
};

TEST_F(NetCheckLogicTest, CheckStartsWhenAGoodLinkHasGoneBad) {
  // Seven failures in a row start a check, but so do six followed by a success, or seven spread
  // over nine results. Alternating results do not, and a link that was already failing half the
  // time starts none even after twelve more failures.
  const std::pair<const char*, bool> cases[] = {
      {"FFFFFF", false},
      {"FFFFFFF", true},
      {"FFFFFFs", true},
      {"FFFsFFsFF", true},
      {"FsFsFsFsFsFsFsFsFsFs", false},
      {"FsFsFsFsFsFsFsFsFFFFFFFFFFFF", false},
  };
  for (const Update update : {&NetCheckLogic::UpdateLongLinkInfo, &NetCheckLogic::UpdateShortLinkInfo}) {
    for (const auto& [results, starts] : cases) {
      NetCheckLogic logic;
      EXPECT_EQ(LastStartsCheck(logic, results, update), starts) << results;
    }
  }
}

TEST_F(NetCheckLogicTest, LinkThatStaysBadIsConsideredUpToItsEleventhFailure) {
  NetCheckLogic logic;
  ASSERT_TRUE(LastStartsCheck(logic, kGoesBad));
  // These are failures 8 to 17. Only 8 to 11 are considered, which gives the four hits, and the
  // spacing turns each of them down.
  EXPECT_FALSE(LastStartsCheck(logic, "FFFFFFFFFF"));
  EXPECT_EQ(log_.Count("continous hit netcheck strategy"), 4u);
}

TEST_F(NetCheckLogicTest, SpacingGrowsUntilBothLinksAreHealthy) {
  NetCheckLogic logic;
  ASSERT_TRUE(LastStartsCheck(logic, kGoesBad));
  clock_.Advance(899'999);
  EXPECT_FALSE(LastStartsCheck(logic, "F"));
  clock_.Advance(1);
  EXPECT_TRUE(LastStartsCheck(logic, "F"));

  // Seventeen successes bring the spacing back from 900'000 to 300'000 ms. At 299'999 the link is
  // bad again but too early, so one more failure a millisecond later is enough.
  NetCheckLogic recovering;
  ASSERT_TRUE(LastStartsCheck(recovering, kGoesBad));
  ASSERT_FALSE(LastStartsCheck(recovering, kRecovers));
  clock_.Advance(299'999);
  EXPECT_FALSE(LastStartsCheck(recovering, kGoesBad));
  clock_.Advance(1);
  EXPECT_TRUE(LastStartsCheck(recovering, "F"));
}

TEST_F(NetCheckLogicTest, AtMostTwoChecksStartInAnHour) {
  NetCheckLogic logic;
  const auto starts_after = [&](uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    const bool started = LastStartsCheck(logic, kGoesBad);
    // Without this recovery the longer spacing would apply, and the hourly limit would not be what
    // decides.
    for (int i = 0; i < 17; ++i) logic.UpdateLongLinkInfo(0, true);
    return started;
  };
  // Checks start at 0 and 300'000 ms. At 3'600'000 the first still counts towards the hour, and at
  // 3'600'001 it no longer does.
  EXPECT_TRUE(starts_after(0));
  EXPECT_TRUE(starts_after(300'000));
  EXPECT_FALSE(starts_after(3'300'000));
  EXPECT_TRUE(log_.Contains("limit, wait!"));
  EXPECT_TRUE(starts_after(1));
}

TEST_F(NetCheckLogicTest, NothingIsDiagnosedWithoutPortsOrAddresses) {
  NetSource::SetLongLink({"unknown"}, {}, "");
  GoBad();
  EXPECT_TRUE(log_.Contains("longlink no port"));
  EXPECT_TRUE(callback_.Seen().dns_queries.empty());

  NetSource::SetLongLink({"unknown"}, {80}, "");
  GoBad();
  EXPECT_TRUE(log_.Contains("no dns ip for longlink host: unknown"));
  EXPECT_FALSE(log_.Contains("active check"));
}

TEST_F(NetCheckLogicTest, DiagnosisTriesEveryPortOfTheLongLinkHostsAndTheHooksHosts) {
  const test::TcpListener first;
  const test::TcpListener second(first.ip());
  const test::TcpListener web;
  callback_.Change([&](auto& script) { script.new_dns["ap"] = {first.ip()}; });
  test::TestEnvironment::Change([&](auto& world) { world.hosts["web"] = {web.ip()}; });
  NetSource::SetLongLink({"unknown", "ap"}, {first.port(), second.port()}, "");
  NetSource::SetShortlink(web.port(), "");

  // The hook is global and is put back right after GoBad, so the check must have collected its
  // hosts by then. Three connects result: two ports on the address of "ap", and one on "web".
  const auto usual = std::exchange(NetCheckHostsHook, [](std::vector<std::string>& hosts) { hosts = {"gone", "web"}; });
  GoBad();
  NetCheckHostsHook = usual;

  EXPECT_TRUE(log_.Await("active check end, complete:true, tried:3, reachable:3"));
  EXPECT_TRUE(log_.Contains("longlink hosts:1, shortlink hosts:1, mode:7, timeout:2147483647"));
  EXPECT_TRUE(log_.Contains("no dns ip for shortlink host: gone"));
  for (const test::TcpListener* listener : {&first, &second, &web}) {
    EXPECT_TRUE(test::Eventually([&] { return listener->HasPending(); }));
  }
}

}  // namespace
}  // namespace norq::transport
