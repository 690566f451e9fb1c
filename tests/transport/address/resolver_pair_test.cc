/*
 * Checks that Cancel ends a look-up that hangs in the system resolver, and how far its effect
 * reaches. The world's hook blocks look-ups of "stuck" until release_ is destroyed, and the
 * stopped clock keeps them from timing out by themselves.
 */
#include "transport/address/resolver_pair.h"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/manual_clock.h"
#include "transport/support/recording_callback.h"

namespace norq::transport {
namespace {

using Ips = std::vector<std::string>;

class ResolverPairTest : public testing::Test {
 protected:
  ResolverPairTest() {
    callback_.Change([](auto& script) { script.new_dns["known"] = {"127.1.0.1"}; });
    test::TestEnvironment::Change([released = release_.get_future().share()](auto& world) {
      world.hosts["known"] = world.hosts["stuck"] = {"127.2.0.1"};
      world.before_resolve = [released](const platform::ResolveQuery& query) {
        // Destroying the unfulfilled promise makes the shared future ready, and wait() returns
        // without throwing. The hook holds its own copy of the future, so it may outlive the
        // fixture.
        if (query.node == "stuck") released.wait();
      };
    });
  }

  std::future<Ips> StartStuckLookUp() {
    auto answer = std::async(std::launch::async, [this] { return resolvers_.ResolveWithSystem("stuck"); });
    // Makes sure that the look-up has reached its timed wait, so that a Cancel that follows meets
    // a pending one.
    EXPECT_TRUE(clock_.AwaitSleeper(DNS::kDefaultTimeoutMs));
    return answer;
  }

  test::ManualClock clock_;
  test::RecordingCallback callback_;
  std::promise<void> release_;  ///< Frees the stuck workers when it goes.
  ResolverPair resolvers_;
};

TEST_F(ResolverPairTest, CancelEndsThePendingLookUpAndAllLaterOnesUntilReset) {
  std::future<Ips> pending = StartStuckLookUp();
  resolvers_.Cancel();
  EXPECT_EQ(pending.get(), Ips{});
  EXPECT_EQ(resolvers_.Resolve("known").ips, Ips{});
  EXPECT_EQ(resolvers_.Resolve("stuck").ips, Ips{});
  // While cancelled, Resolve does not even ask the new DNS.
  EXPECT_EQ(callback_.Seen().dns_queries, Ips{});

  resolvers_.Reset();
  EXPECT_EQ(resolvers_.Resolve("known").ips, Ips{"127.1.0.1"});
}

TEST_F(ResolverPairTest, CancelOfOneHostLeavesLaterLookUpsAlone) {
  std::future<Ips> pending = StartStuckLookUp();
  resolvers_.Cancel("stuck");
  EXPECT_EQ(pending.get(), Ips{});
  EXPECT_EQ(resolvers_.ResolveWithSystem("known"), Ips{"127.2.0.1"});
}

}  // namespace
}  // namespace norq::transport
