/*
 * Checks host name look-ups whose resolver can be made to hang, on a clock that stands still, so
 * that timeouts, cancels and late answers happen at chosen moments. A look-up blocks its caller
 * while a worker asks the resolver; the tests therefore start it on another thread, wait until the
 * worker hangs, and then advance the clock, cancel or release. What they guard above all is that a
 * worker left behind reaches neither a later look-up nor its former caller's data, nor delays the
 * exit.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "net/dns/dns.h"
#include "net/dns/getaddrinfo_with_timeout.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/wait.h"

namespace norq {
namespace {

using Ips = std::vector<std::string>;
using Answer = std::optional<Ips>;
using test::TestEnvironment;

// The list starts with a marker to show that a failed look-up leaves it untouched. `nullopt` is a
// failure, while an empty list is a success without usable addresses.
Answer Resolve(DNS& dns, const std::string& host, const DnsCancelHook* hook = nullptr, int timeout_ms = 2000) {
  const Ips before = {"before"};
  Ips ips = before;
  if (dns.GetHostByName(host, ips, timeout_ms, hook)) return ips;
  EXPECT_EQ(ips, before);
  return std::nullopt;
}

/// The clock stands, so only a test's own `Advance` makes a look-up time out.
class LookupTest : public testing::Test {
 protected:
  LookupTest() {
    TestEnvironment::Change([](auto& world) {
      world.hosts["a.test"] = {"127.0.5.1"};
      world.hosts["b.test"] = {"127.0.5.2"};
    });
  }

  /// Makes the system's resolver hang until `Release`, or the end of the test.
  void HangResolver() {
    // The hook holds its own shares of the counter and the signal, because a worker may still use
    // them after its look-up has ended. `get_future` works once per promise, so a test can call
    // this only once.
    TestEnvironment::Change([this](auto& world) {
      world.before_resolve = [entered = entered_, released = release_.get_future().share()](auto&) {
        ++*entered;
        released.wait();
      };
    });
  }
  void Release() { release_.set_value(); }
  bool AwaitHanging(int count) {
    return test::Eventually([&] { return *entered_ == count; });
  }

  // `dns` and `hook` are not copied and must live until the future is ready.
  static std::future<Answer> Start(DNS& dns, const std::string& host, const DnsCancelHook* hook = nullptr) {
    return std::async(std::launch::async, [&dns, host, hook] { return Resolve(dns, host, hook); });
  }

  test::LogCapture log_;
  test::ManualClock clock_;
  DNS dns_;
  std::shared_ptr<std::atomic<int>> entered_ = std::make_shared<std::atomic<int>>(0);
  // Declared last and so destroyed first: a promise that goes away unkept ends the wait of workers
  // still hanging, before the other members go.
  std::promise<void> release_;
};

TEST_F(LookupTest, TheSystemsAnswerLosesUnusableAddresses) {
  TestEnvironment::Change([](auto& world) {
    world.hosts["mixed.test"] = {"127.0.5.9", "0.0.0.0",          "127.0.0.1", "255.255.255.255",
                                 "::1",       "::ffff:127.0.0.1", "127.0.5.1"};
    world.dns_servers = {"127.0.0.53", "::1"};
  });
  // The order of the remaining addresses is kept. On an IPv4-only stack both IPv6 forms are
  // dropped too.
  EXPECT_EQ(Resolve(dns_, "mixed.test"), (Ips{"127.0.5.9", "127.0.5.1"}));
  EXPECT_TRUE(log_.Contains("hehe, addr_in->sin_addr.s_addr:4294967295"));
  EXPECT_FALSE(log_.Contains("dns server:"));

  // When every address is dropped the look-up still succeeds, with an empty list, and the DNS
  // servers are logged.
  EXPECT_EQ(Resolve(dns_, "localhost"), Ips{});
  EXPECT_TRUE(log_.Contains("dns server:127.0.0.53:0 ::1:0 "));

  TestEnvironment::Change([](auto& world) { world.ip_stack = ELocalIPStack_Dual; });
  EXPECT_EQ(Resolve(dns_, "mixed.test"), (Ips{"127.0.5.9", "::1", "127.0.5.1"}));
}

TEST_F(LookupTest, FailsForAnUnknownOrEmptyNameOrWithoutTime) {
  EXPECT_EQ(Resolve(dns_, "unknown.test"), std::nullopt);
  EXPECT_TRUE(log_.Contains("error, error:11001, hostname:unknown.test, ipstack:1"));
  EXPECT_TRUE(log_.Contains("dns get ip status:4 host:unknown.test, func:0x0"));
  EXPECT_EQ(Resolve(dns_, ""), std::nullopt);
  EXPECT_TRUE(log_.Contains("[ASSERT(!_host_name.empty())]"));
  // Without any time the look-up fails as a timeout, status 1, although the name is known.
  for (const int timeout_ms : {0, -1}) EXPECT_EQ(Resolve(dns_, "a.test", nullptr, timeout_ms), std::nullopt);
  EXPECT_EQ(log_.Count("dns get ip status:1 host:a.test"), 2);
}

TEST_F(LookupTest, AResolverFunctionReplacesTheSystemAndIsNotFiltered) {
  DNS dns([](const std::string& host) {
    if (host == "throws.test") throw std::runtime_error("no");
    return host == "own.test" ? Ips{"127.0.0.1", "anything"} : Ips{};
  });
  EXPECT_EQ(Resolve(dns, "own.test"), (Ips{"127.0.0.1", "anything"}));
  // The system knows "a.test", but it is not asked: an empty list from the function is a failure,
  // and so is an exception.
  EXPECT_EQ(Resolve(dns, "a.test"), std::nullopt);
  EXPECT_EQ(Resolve(dns, "throws.test"), std::nullopt);
  EXPECT_EQ(log_.Count("dns get ip status:4"), 2);
}

/// Keeps its promise until the thread that holds it ends. Unlike `set_value_at_thread_exit`, whose work runs inside the
/// standard library, it lets ThreadSanitizer see the hand-over.
struct KeptUntilThreadExit {
  std::shared_ptr<std::promise<void>> promise;
  ~KeptUntilThreadExit() {
    if (promise) promise->set_value();
  }
};

TEST_F(LookupTest, ALateAnswerReachesNoLaterLookup) {
  std::promise<void> release_late;
  const auto late_worker_gone = std::make_shared<std::promise<void>>();
  const std::future<void> gone = late_worker_gone->get_future();
  TestEnvironment::Change([&](auto& world) {
    world.before_resolve = [=, entered = entered_, released = release_late.get_future().share()](auto&) {
      // Destroyed when the worker's thread ends, and so after the worker has dealt with its
      // answer.
      thread_local KeptUntilThreadExit worker_end;
      worker_end.promise = late_worker_gone;
      ++*entered;
      released.wait();
    };
  });
  auto late = Start(dns_, "a.test");
  ASSERT_TRUE(AwaitHanging(1));
  clock_.Advance(2000);
  EXPECT_EQ(late.get(), std::nullopt);
  EXPECT_TRUE(log_.Contains("dns get ip status:1 host:a.test"));

  // Replaces the hook for new look-ups only. The first worker still waits for `release_late`, so
  // the two can be let go separately.
  HangResolver();
  auto next = Start(dns_, "b.test");
  ASSERT_TRUE(AwaitHanging(2));
  // One millisecond short of the timeout, so the second look-up is still waiting when the late
  // answer arrives.
  clock_.Advance(1999);
  // The late answer comes first, or the later look-up's own would hide a mix-up.
  release_late.set_value();
  EXPECT_EQ(gone.wait_for(test::kPatience), std::future_status::ready);
  Release();
  EXPECT_EQ(next.get(), Ips{"127.0.5.2"});
}

TEST_F(LookupTest, CancelEndsOnlyItsOwnObjectsLookupsOfThatHost) {
  HangResolver();
  // On the heap, so that the object can be destroyed while its look-up is still waiting.
  auto doomed = std::make_unique<DNS>();
  auto cancelled = Start(dns_, "a.test");
  auto other_host = Start(dns_, "b.test");
  auto destroyed = Start(*doomed, "b.test");
  DNS bystander;
  auto other_object = Start(bystander, "a.test");
  ASSERT_TRUE(AwaitHanging(4));

  dns_.Cancel("a.test");
  EXPECT_EQ(cancelled.get(), std::nullopt);
  // Destroying the object must end its waiting look-up like a cancel, which is why status 2 is
  // counted twice.
  doomed.reset();
  EXPECT_EQ(destroyed.get(), std::nullopt);
  EXPECT_EQ(log_.Count("dns get ip status:2"), 2);
  // The two look-ups left, one for another host and one of another object, must still get their
  // answers.
  Release();
  EXPECT_EQ(other_host.get(), Ips{"127.0.5.2"});
  EXPECT_EQ(other_object.get(), Ips{"127.0.5.1"});
}

TEST_F(LookupTest, AHookStopsItsLookupsBeforeAndWhileTheyWait) {
  HangResolver();
  DnsCancelHook hook;
  auto hooked = Start(dns_, "a.test", &hook);
  auto unhooked = Start(dns_, "a.test");
  ASSERT_TRUE(AwaitHanging(2));
  hook.Cancel();
  EXPECT_EQ(hooked.get(), std::nullopt);
  // A hook that has been cancelled stays so until `Reset`. This look-up ends before it reaches the
  // resolver, so the count stays at 2.
  EXPECT_EQ(Resolve(dns_, "a.test", &hook), std::nullopt);
  EXPECT_EQ(*entered_, 2);

  // Wherever the cancel falls, the look-up must not be left waiting.
  for (int round = 0; round < 100; ++round) {
    hook.Reset();
    auto racing = Start(dns_, "a.test", &hook);
    // Zero to nine yields shift the cancel from before the look-up to somewhere within its wait.
    // The resolver hangs and the clock stands, so a missed cancel would block `get` below.
    for (int i = 0; i < round % 10; ++i) std::this_thread::yield();
    hook.Cancel();
    EXPECT_EQ(racing.get(), std::nullopt);
  }

  Release();
  EXPECT_EQ(unhooked.get(), Ips{"127.0.5.1"});
  hook.Reset();
  EXPECT_EQ(Resolve(dns_, "a.test", &hook), Ips{"127.0.5.1"});
}

TEST_F(LookupTest, GetAddrInfoGivesTheAnswerOrTheResolversError) {
  std::vector<platform::Endpoint> found;
  bool is_timeout = false;
  EXPECT_EQ(getaddrinfo_with_timeout({.node = "a.test", .service = "80"}, found, is_timeout, 2000), 0);
  EXPECT_EQ(found, (std::vector{platform::Endpoint{platform::AddressFamily::kIPv4, {127, 0, 5, 1}, {}, 80}}));
  EXPECT_EQ(getaddrinfo_with_timeout({.node = "unknown.test"}, found, is_timeout, 2000), 11001);
  EXPECT_TRUE(log_.Contains("dns get ip status:kGetADDRFail item:node:unknown.test, service:NULL"));
  EXPECT_FALSE(is_timeout);
}

TEST_F(LookupTest, GetAddrInfoTimesOutAndItsWorkerLeavesTheCallerAlone) {
  HangResolver();
  std::vector<platform::Endpoint> found;
  bool is_timeout = false;
  // With no time at all the call returns at once. Its worker notices this before it asks the
  // resolver, so the count of hanging workers below starts with the second call.
  EXPECT_EQ(getaddrinfo_with_timeout({.node = "a.test"}, found, is_timeout, 0), -885);
  // Clears the flag as well, so that the second call has to set it anew.
  EXPECT_TRUE(std::exchange(is_timeout, false));
  EXPECT_TRUE(log_.Await("timeout before sys getaddrinfo"));

  auto result = std::async(std::launch::async,
                           [&] { return getaddrinfo_with_timeout({.node = "a.test"}, found, is_timeout, 2000); });
  ASSERT_TRUE(AwaitHanging(1));
  clock_.Advance(2000);
  EXPECT_EQ(result.get(), -885);
  EXPECT_TRUE(is_timeout);
  Release();
  // Only after the worker has come to its end does the empty `found` prove that it wrote nothing
  // there.
  EXPECT_TRUE(log_.Await("getaddrinfo end but timeout."));
  EXPECT_TRUE(found.empty());
}

TEST(LookupDeathTest, AHangingWorkerDoesNotHoldUpTheExit) {
  const auto exit_while_resolving = [] {
    // Static, because the worker may still touch it after this function's own variables are out of
    // use.
    static std::atomic<bool> hanging = false;
    DNS dns([](const std::string&) {
      hanging = true;
      std::this_thread::sleep_for(test::kPatience);
      // Reached only if the exit waits for the worker, and then the process does not end with code
      // 0.
      std::abort();
      return Ips{};
    });
    // Ten minutes, so that the cancel and not a timeout ends the look-up.
    auto answer = std::async(std::launch::async, [&] { return Resolve(dns, "a.test", nullptr, 600'000); });
    const bool began = test::Eventually([] { return hanging.load(); });
    dns.Cancel();
    std::exit(began && !answer.get() ? 0 : 1);
  };
  // Runs the test program afresh for the child instead of only forking, which would be risky with
  // other threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_resolving(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace norq
