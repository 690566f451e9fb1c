/*
 * Answers the platform's questions from state that a test can change. Change edits the World under
 * world_mutex_, and Read copies one field out under the same lock. The clock and the network kind
 * are atomics that are read without that lock. Timed waits sleep in short slices and look at the
 * clock again after each; while it is stopped they also list their deadline in sleepers_.
 */
#include "support/test_environment.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/no_destructor.h"

namespace norq::test {
namespace {

using platform::AddressFamily;

constexpr auto kRelaxed = std::memory_order_relaxed;

// How often a timed wait looks whether the clock has been moved.
constexpr std::chrono::milliseconds kSliceWhileStopped{1};
constexpr std::chrono::milliseconds kSliceWhileRunning{20};

std::optional<platform::Endpoint> ParseLiteral(const std::string& text) {
  if (platform::Endpoint v4{AddressFamily::kIPv4}; inet_pton(AF_INET, text.c_str(), v4.ipv4.data()) == 1) return v4;
  if (platform::Endpoint v6{AddressFamily::kIPv6}; inet_pton(AF_INET6, text.c_str(), v6.ipv6.data()) == 1) return v6;
  return std::nullopt;
}

}  // namespace

TestEnvironment& TestEnvironment::Get() {
  static NoDestructor<TestEnvironment> environment;
  // The initialiser of a local static runs once, even when several threads come here first; the
  // comma expression only gives it a value to hold.
  [[maybe_unused]] static const bool installed = (platform::InstallEnvironment(*environment), true);
  return *environment;
}

void TestEnvironment::Change(const std::function<void(World&)>& change) {
  TestEnvironment& self = Get();
  const std::lock_guard lock(self.world_mutex_);
  change(self.world_);
  // Copied while the lock is held, so that Network() can answer without taking it.
  self.network_ = self.world_.network;
}

template <class Field>
Field TestEnvironment::Read(Field World::*field) {
  const std::lock_guard lock(world_mutex_);
  // The copy is made under the lock and used after its release, so a before_resolve hook may block
  // or call Change itself without a deadlock.
  return world_.*field;
}

uint64_t TestEnvironment::TickMs() {
  // Read first, so that a thread which finds the clock running has not read a time beyond where it is stopped.
  const uint64_t real = Environment::TickMs();
  const uint64_t stopped = stopped_tick_.load(std::memory_order_acquire);
  return stopped != 0 ? stopped : real + tick_offset_.load(kRelaxed);
}

int64_t TestEnvironment::UnixMicros() {
  // The origin is in microseconds, the tick in milliseconds and the shift in seconds: tick 500
  // with shift 2 gives the origin plus 2,500,000.
  return wall_clock_origin_us_ + (static_cast<int64_t>(TickMs()) + wall_clock_shift_s_.load(kRelaxed) * 1000) * 1000;
}

bool TestEnvironment::WaitUntil(uint64_t deadline, const platform::Sleep& sleep) {
  bool enrolled = false;
  bool happened = false;
  // A wait that finds its deadline passed still looks once: what it waits for may have happened before the clock moved.
  for (bool due = false; !happened && !due;) {
    const uint64_t now = TickMs();
    const bool stopped = stopped_tick_.load(kRelaxed) != 0;
    due = now >= deadline;
    if (stopped && !due && !std::exchange(enrolled, true)) {
      const std::lock_guard lock(sleepers_mutex_);
      sleepers_.insert(deadline);
      sleepers_changed_.notify_all();
    }
    const uint64_t slice_ms = (stopped ? kSliceWhileStopped : kSliceWhileRunning).count();
    // With 50 ms left on a running clock this sleeps 20 ms and looks again; once due, it sleeps 0
    // ms for the last look.
    happened = sleep(std::chrono::milliseconds(due ? 0 : std::min(deadline - now, slice_ms)));
  }
  if (enrolled) {
    const std::lock_guard lock(sleepers_mutex_);
    // Erasing by iterator takes out one entry; erasing by value would also drop other waits with
    // the same deadline.
    sleepers_.erase(sleepers_.find(deadline));
  }
  return happened;
}

NetworkKind TestEnvironment::Network() { return network_.load(kRelaxed); }

ELocalIPStack TestEnvironment::LocalIpStack() { return Read(&World::ip_stack); }

platform::Resolution TestEnvironment::Resolve(const platform::ResolveQuery& query) {
  if (const auto before_resolve = Read(&World::before_resolve)) before_resolve(query);
  const auto hosts = Read(&World::hosts);
  const auto known = hosts.find(query.node);
  platform::Resolution resolution;
  for (const std::string& text : known != hosts.end() ? known->second : std::vector{query.node}) {
    std::optional<platform::Endpoint> endpoint = ParseLiteral(text);
    if (!endpoint || (query.family != AddressFamily::kNone && query.family != endpoint->family)) continue;
    endpoint->port = static_cast<uint16_t>(std::atoi(query.service.c_str()));
    resolution.endpoints.push_back(*endpoint);
  }
  if (resolution.endpoints.empty()) resolution.error = platform::kHostNotFound;
  return resolution;
}

std::optional<std::vector<std::string>> TestEnvironment::DnsServers() { return Read(&World::dns_servers); }

std::optional<platform::Ipv4Bytes> TestEnvironment::DefaultGateway() { return Read(&World::gateway); }

std::optional<std::set<int64_t>> TestEnvironment::LivingThreads() {
  return Read(&World::can_list_threads) ? Environment::LivingThreads() : std::nullopt;
}

}  // namespace norq::test
