#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace norq::test {

/// The world of every test; the test main installs it and resets it before each. Its resolver knows address literals
/// and the names that a test adds, so no look-up leaves the process. Its clock runs until a `ManualClock` stops it.
class TestEnvironment final : public platform::Environment {
 public:
  /// What a test may change; these are the values that it starts with.
  struct World {
    NetworkKind network = kWifi;
    ELocalIPStack ip_stack = ELocalIPStack_IPv4;
    std::map<std::string, std::vector<std::string>> hosts = {{"localhost", {"127.0.0.1"}}};
    /// Called on the resolving thread before each look-up, to count it or to block it. It may outlive the test.
    std::function<void(const platform::ResolveQuery&)> before_resolve;
    std::optional<std::vector<std::string>> dns_servers = std::vector<std::string>{};
    std::optional<platform::Ipv4Bytes> gateway;
    bool can_list_threads = true;
  };

  /// Installs the environment on first use.
  static TestEnvironment& Get();

  ///   TestEnvironment::Change([](auto& world) { world.hosts["ap.test"] = {"127.0.5.1"}; });
  static void Change(const std::function<void(World&)>& change);

  uint64_t TickMs() override;
  int64_t UnixMicros() override;
  bool WaitUntil(uint64_t deadline, const platform::Sleep& sleep) override;
  NetworkKind Network() override;
  ELocalIPStack LocalIpStack() override;
  platform::Resolution Resolve(const platform::ResolveQuery& query) override;
  std::optional<std::vector<std::string>> DnsServers() override;
  std::optional<platform::Ipv4Bytes> DefaultGateway() override;
  std::optional<std::set<int64_t>> LivingThreads() override;

 private:
  friend class ManualClock;

  template <class Field>
  Field Read(Field World::*field);

  std::mutex world_mutex_;
  World world_;
  std::mutex sleepers_mutex_;
  std::multiset<uint64_t> sleepers_;  ///< The deadlines of the timed waits under way on the stopped clock.
  std::condition_variable sleepers_changed_;

  // The clock takes no lock: ThreadSanitizer would read that as synchronisation between all threads, and miss races.
  std::atomic<uint64_t> stopped_tick_{0};  ///< 0 while the clock runs.
  std::atomic<uint64_t> tick_offset_{0};
  std::atomic<int64_t> wall_clock_shift_s_{0};
  std::atomic<NetworkKind> network_{kWifi};  ///< A copy of the world's, which is asked for as often as the time.
  const int64_t wall_clock_origin_us_ = Environment::UnixMicros() - static_cast<int64_t>(Environment::TickMs()) * 1000;
};

}  // namespace norq::test
