#include <future>

#include <gtest/gtest.h>

#include "net/dns/dns.h"
#include "transport/support/recording_callback.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

TEST(LateLookup, UninstallingTheCallbackWaitsForAWorkerThatIsStillInIt) {
  test::RecordingCallback callback;
  std::promise<void> release;
  callback.Change(
      [&](auto& script) { script.on_new_dns = [released = release.get_future().share()] { released.wait(); }; });
  DNS dns(OnNewDns);
  std::vector<std::string> ips;
  auto lookup = std::async(std::launch::async, [&] { return dns.GetHostByName("ap.test", ips, 600'000); });
  EXPECT_TRUE(callback.Await([](const auto& record) { return !record.dns_queries.empty(); }));
  dns.Cancel();
  EXPECT_FALSE(lookup.get());

  auto uninstalled = std::async(std::launch::async, InstallCallback, nullptr);
  EXPECT_EQ(uninstalled.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  uninstalled.get();
  EXPECT_TRUE(OnNewDns("late.test").empty());
  EXPECT_EQ(callback.Seen().dns_queries, std::vector<std::string>{"ap.test"});
}

}  // namespace
}  // namespace norq::transport
