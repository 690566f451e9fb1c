/*
 * Checks which candidate addresses NetSource lists, and in what order, for long and short links.
 * Scripted new DNS answers, the test world's system resolver and configured backups feed it;
 * results are compared as dumped text or as a compact "shape" with one letter for each candidate.
 * The configuration is static and so shared by the tests, which is why the fixture resets it at
 * both ends. The clock is stopped, so bans and inactivity come about only when a test advances it.
 */
#include "transport/address/net_source.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/active_logic.h"
#include "platform/file.h"
#include "queue/message_queue.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"
#include "transport/address/resolver_pair.h"
#include "transport/support/fake_host.h"
#include "transport/support/recording_callback.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

using Texts = std::vector<std::string>;
using Items = std::vector<IpPortEntry>;

/// 127.`net`.0.1 and the `count - 1` addresses after it.
Texts Ips(int net, int count) {
  Texts ips;
  for (int i = 1; i <= count; ++i) ips.push_back("127." + std::to_string(net) + ".0." + std::to_string(i));
  return ips;
}

void AddToSystemResolver(const std::string& host, const Texts& ips) {
  test::TestEnvironment::Change([&](auto& world) { world.hosts[host] = ips; });
}

/// Each candidate's host, in capitals for a backup address.
std::string Shape(const Items& items) {
  std::string shape;
  for (const IpPortEntry& item : items) {
    shape += static_cast<char>(item.host[0] + (item.source == IpSourceKind::BackupIP ? 'A' - 'a' : 0));
  }
  return shape;
}

std::multiset<std::string> BackupsIn(const Items& items) {
  std::multiset<std::string> ips;
  for (const IpPortEntry& item : items) {
    if (item.source == IpSourceKind::BackupIP) ips.insert(item.ip);
  }
  return ips;
}

class NetSourceTest : public testing::Test {
 protected:
  struct Host {
    int resolved;
    int backups;
  };
  struct Spread {
    std::vector<Host> hosts;  ///< Named "a", "b" and so on.
    const char* shape;
  };

  // The configuration belongs to the class and not to source_, so it would otherwise leak from one
  // test into the next.
  NetSourceTest() { NetSource::ResetConfigurationForTest(); }
  ~NetSourceTest() override { NetSource::ResetConfigurationForTest(); }

  Items LongLinkItems() {
    Items items;
    const bool found = source_.GetLongLinkItems(items, resolvers_);
    // The return value must agree with the list. A test for which the two differ has to call
    // source_ directly.
    EXPECT_EQ(found, !items.empty());
    return items;
  }

  Items ShortLinkItems(const Texts& hosts) {
    Items items;
    const bool found = source_.GetShortLinkItems(hosts, items, resolvers_);
    EXPECT_EQ(found, !items.empty());
    return items;
  }

  void ExpectSpreads(const std::vector<Spread>& spreads) {
    for (const Spread& spread : spreads) {
      // Drops the hosts and backups of the row before; the names start again from "a" in each row.
      NetSource::ResetConfigurationForTest();
      Texts names;
      for (const Host& host : spread.hosts) {
        const int index = static_cast<int>(names.size());
        const std::string& name = names.emplace_back(1, static_cast<char>('a' + index));
        // Host number i resolves to 127.(10+i).0.x and has its backups in 127.(20+i).0.x, so no
        // resolved address is also a backup.
        callback_.Change([&](auto& script) { script.new_dns[name] = Ips(10 + index, host.resolved); });
        NetSource::SetBackupIPs(name, Ips(20 + index, host.backups));
      }
      NetSource::SetLongLink(names, {80}, "");
      EXPECT_EQ(Shape(LongLinkItems()), spread.shape);
    }
  }

  void Ban(const std::string& ip, uint16_t port) {
    // Three failures are what it takes for a ban. They lie just over ten seconds apart, because
    // the same outcome repeated sooner is not counted.
    for (int i = 0; i < 3; ++i) {
      clock_.Advance(10'001);
      source_.ReportLongIP(false, ip, port);
    }
  }

  // Declared first, so the clock is stopped before the members below are built and until they are
  // gone. source_ refers to activity_ and must follow it.
  test::ManualClock clock_;
  test::FakeHost host_;
  test::RecordingCallback callback_;
  ActiveLogic activity_;
  NetSource source_{activity_};
  ResolverPair resolvers_;
};

TEST_F(NetSourceTest, DebugAddressesReplaceResolution) {
  NetSource::SetLongLink({"a", "b"}, {80, 443}, "127.0.0.2");
  NetSource::SetShortlink(8080, "127.0.0.3");
  NetSource::SetDebugIP("a", "");
  NetSource::SetDebugIP("b", "127.0.0.4");
  EXPECT_EQ(NetSource::DumpIpPortList(LongLinkItems()), "127.0.0.4:80:b:DebugIP|127.0.0.4:443:b:DebugIP");
  // "c" comes first but has no debug address of its own; the one set for "b" decides, and it also
  // goes before the link-wide 127.0.0.3.
  EXPECT_EQ(NetSource::DumpIpPortList(ShortLinkItems({"c", "b"})), "127.0.0.4:8080:b:DebugIP");

  // An empty address takes the host's entry away. The link-wide debug addresses then apply, under
  // the name of the first host, or under an empty name when there is no host.
  NetSource::SetDebugIP("b", "");
  EXPECT_EQ(NetSource::DumpIpPortList(LongLinkItems()), "127.0.0.2:80:a:DebugIP|127.0.0.2:443:a:DebugIP");
  EXPECT_EQ(NetSource::DumpIpPortList(ShortLinkItems({"c", "b"})), "127.0.0.3:8080:c:DebugIP");
  EXPECT_EQ(NetSource::DumpIpPortList(ShortLinkItems({})), "127.0.0.3:8080::DebugIP");

  NetSource::SetLongLink({"a"}, {}, "127.0.0.2");
  Items items;
  // Without ports the call reports success and yet lists nothing, which the LongLinkItems helper
  // would count as a failure.
  EXPECT_TRUE(source_.GetLongLinkItems(items, resolvers_));
  EXPECT_EQ(items, Items{});
  EXPECT_EQ(callback_.Seen().dns_queries, Texts{});
}

TEST_F(NetSourceTest, EmptyHostListGivesNothingAndNeverReplacesHosts) {
  const test::LogCapture log;
  EXPECT_EQ(LongLinkItems(), Items{});
  EXPECT_TRUE(log.Contains("longlink host empty."));
  EXPECT_EQ(ShortLinkItems({}), Items{});

  NetSource::SetLongLink({"a", "b"}, {80, 81}, "");
  // The empty host list is refused, but the ports and the debug address given with it take effect.
  NetSource::SetLongLink({}, {443}, "127.0.0.2");
  EXPECT_TRUE(log.Contains("task set longlink server addr, host:a host:b port:80 port:81 debugip:"));
  EXPECT_TRUE(log.Contains("host list should not be empty"));
  EXPECT_EQ(NetSource::GetLongLinkHosts(), (Texts{"a", "b"}));
  EXPECT_EQ(NetSource::GetLongLinkPorts(), std::vector<uint16_t>{443});
  EXPECT_EQ(NetSource::GetLongLinkDebugIP(), "127.0.0.2");
}

TEST_F(NetSourceTest, ActiveApplicationFillsFromTheFirstHostAndKeepsAPlaceForASecondSource) {
  // Each row gives {resolved, backups} for each host. With {2, 9}, two resolved addresses lead and
  // three backups fill up to five. With {9, 9}, five resolved ones take the usual places and one
  // backup is added as a sixth; with more hosts that sixth place goes to a resolved address of the
  // next host that has one, as in "aaaaab" and "aaaaac".
  ExpectSpreads({
      {{{0, 0}}, ""},
      {{{9, 0}}, "aaaaa"},
      {{{9, 9}}, "aaaaaA"},
      {{{2, 9}}, "aaAAA"},
      {{{0, 9}}, "AAAAA"},
      {{{9, 9}, {9, 9}, {9, 9}}, "aaaaab"},
      {{{9, 9}, {0, 0}, {9, 9}}, "aaaaac"},
      {{{4, 9}, {9, 9}, {9, 9}}, "aaaab"},
      {{{1, 1}, {1, 9}}, "abABB"},
      {{{0, 9}, {0, 9}}, "AAAAAB"},
  });
}

TEST_F(NetSourceTest, InactiveApplicationSharesFourPlacesAmongTheHosts) {
  clock_.Advance(ActiveLogic::kInactiveTimeoutMs);
  // The flag may drop a little after the clock has moved, so the test waits for it in real time.
  ASSERT_TRUE(test::Eventually([&] { return !activity_.ActiveFlag(); }));
  // Four places over three hosts come out as two, one and one, in "aabc", with a backup behind
  // them. When "a" resolves to nothing, its two fall to "b", which gives "bbbc". With five hosts,
  // "e" is listed only through its backups, although it resolves.
  ExpectSpreads({
      {{{9, 9}}, "aaaaA"},
      {{{9, 0}, {9, 9}}, "aabbB"},
      {{{9, 9}, {9, 9}, {9, 9}}, "aabcA"},
      {{{0, 0}, {9, 0}, {9, 0}}, "bbbc"},
      {{{9, 0}, {9, 0}, {9, 0}, {0, 0}, {9, 9}}, "abcEE"},
  });
}

TEST_F(NetSourceTest, EachLookUpOfAResolveStepIsReported) {
  // Static, so that the lambda below can use it without a capture. It is cleared because it keeps
  // its content when the test is repeated in one process.
  static Texts attempts;
  attempts.clear();
  const auto usual = std::exchange(ReportDnsAttempt, [](const DnsAttemptRecord& attempt) {
    attempts.push_back(
        FormatTypeSafe("%_ by %_: %_, %_", attempt.host, attempt.resolver, attempt.error_kind, attempt.error_code));
    EXPECT_GE(attempt.end_tick, attempt.start_tick);
  });
  callback_.Change([](auto& script) { script.new_dns["a"] = {"127.1.0.1"}; });
  AddToSystemResolver("b", {"127.2.0.1"});
  NetSource::SetShortlink(8080, "");
  const test::LogCapture log;
  const Items items = ShortLinkItems({"a", "b", "c"});
  // The hook is global; left in place, it would go on recording in later tests.
  ReportDnsAttempt = usual;

  // "b" is listed twice, because the address that the system resolver has just found for it also
  // serves as its backup.
  EXPECT_EQ(NetSource::DumpIpPortList(items),
            "127.1.0.1:8080:a:NewDNSIP|127.2.0.1:8080:b:DNSIP|127.2.0.1:8080:b:BackupIP");
  // "a" is answered by resolver 1 and goes no further. "b" fails there and succeeds with resolver
  // 2, and "c" fails with both.
  EXPECT_EQ(attempts, (Texts{"a by 1: 0, 0", "b by 1: 9, -1", "b by 2: 0, 0", "c by 1: 9, -1", "c by 2: 9, -1"}));
  EXPECT_TRUE(log.Contains("link host:b, new dns ret:false, size:0 dns ret:true, size:1,"));
}

TEST_F(NetSourceTest, AddressesOnceResolvedServeAsBackupsUntilOthersAreSet) {
  NetSource::SetLongLink({"a"}, {80}, "");
  AddToSystemResolver("a", {"127.1.0.1"});
  EXPECT_EQ(Shape(LongLinkItems()), "aA");

  // With the name gone from the resolver, the address learned from the first look-up is all that
  // is left to list.
  test::TestEnvironment::Change([](auto& world) { world.hosts.erase("a"); });
  EXPECT_EQ(NetSource::DumpIpPortList(LongLinkItems()), "127.1.0.1:80:a:BackupIP");
  NetSource::SetBackupIPs("a", {"127.2.0.1"});
  EXPECT_EQ(NetSource::DumpIpPortList(LongLinkItems()), "127.2.0.1:80:a:BackupIP");
}

TEST_F(NetSourceTest, BackupsSetDuringALookUpAreNotOverwrittenByIt) {
  NetSource::SetLongLink({"a"}, {80}, "");
  callback_.Change([](auto& script) { script.new_dns["a"] = {"127.1.0.1"}; });
  AddToSystemResolver("a", {"127.1.0.1"});
  test::TestEnvironment::Change(
      [](auto& world) { world.before_resolve = [](const auto&) { NetSource::SetBackupIPs("a", {"127.2.0.1"}); }; });
  // This call gives the hook its chance to set the backups in the middle of a system look-up; the
  // call below shows which backups have remained.
  LongLinkItems();

  EXPECT_EQ(BackupsIn(LongLinkItems()), std::multiset<std::string>{"127.2.0.1"});
}

TEST_F(NetSourceTest, BackupsAlreadyListedAreDroppedOnlyWhileThereAreTooMany) {
  callback_.Change([](auto& script) { script.new_dns["a"] = {"r1", "r2"}; });
  const struct {
    std::vector<uint16_t> ports;
    Texts backups;
    std::set<std::string> ever_listed;
  } cases[] = {
      {{80}, {"r1", "r2", "x"}, {"r1", "r2", "x"}},
      {{80}, {"r1", "r2", "x", "y"}, {"r2", "x", "y"}},
      {{80}, {"x", "r1", "y", "z", "r2", "w"}, {"w", "x", "y", "z"}},
      {{80, 81}, {"r1", "r2"}, {"r2"}},
  };
  for (const auto& [ports, backups, ever_listed] : cases) {
    NetSource::SetLongLink({"a"}, ports, "");
    NetSource::SetBackupIPs("a", backups);
    std::set<std::string> seen;
    // The choice among too many backups varies from call to call, so the sets of thirty rounds are
    // merged.
    for (int round = 0; round < 30; ++round) {
      const Items items = LongLinkItems();
      ASSERT_EQ(items.size(), 5u);
      seen.merge(BackupsIn(items));
    }
    EXPECT_EQ(seen, ever_listed);
  }
}

TEST_F(NetSourceTest, BanHoldsForResolvedAddressesOnlyUntilItIsLifted) {
  NetSource::SetLongLink({"a"}, {80}, "");
  AddToSystemResolver("a", {"127.1.0.1"});
  Ban("127.1.0.1", 80);
  // The banned address disappears as a resolved candidate but is still offered as a backup.
  EXPECT_EQ(Shape(LongLinkItems()), "A");
  source_.RemoveIpHistory("127.1.0.1");
  EXPECT_EQ(Shape(LongLinkItems()), "aA");

  Ban("127.1.0.1", 80);
  source_.ClearCache();
  EXPECT_EQ(Shape(LongLinkItems()), "aA");
}

TEST_F(NetSourceTest, ReportsWithoutAnAddressStayOutOfTheHistory) {
  const test::LogCapture log;
  source_.ReportLongIP(false, "", 80);
  source_.ReportLongIP(false, "long", 0);
  source_.ReportShortIP(false, "", "a", 80);
  source_.ReportShortIP(false, "short", "a", 0);
  source_.ClearCache();

  const std::string saved = platform::ReadFile(host_.dir() / "host/ipportrecords2.xml").value();
  // Of the four reports, the short link's with port 0 is the one that reaches the file; the long
  // link's with port 0 does not. The log count below shows that each report was logged all the
  // same.
  EXPECT_TRUE(saved.ends_with("\">\n    <item ip=\"short\" port=\"0\" historyresult=\"1\"/>\n</record>\n")) << saved;
  EXPECT_EQ(log.Count("_is_success=false"), 4u);
}

}  // namespace
}  // namespace norq::transport
