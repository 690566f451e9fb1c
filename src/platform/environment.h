#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/address.h"
#include "platform/socket_error.h"

namespace norq {

enum NetworkKind : int { kNoNet = -1, kWifi = 1, kMobile = 2, kOtherNet = 3 };

enum ELocalIPStack : int {
  ELocalIPStack_None = 0,
  ELocalIPStack_IPv4 = 1,
  ELocalIPStack_IPv6 = 2,
  ELocalIPStack_Dual = 3,
};

namespace platform {

inline constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();

/// Blocks for at most the given real time. Answers true when what it waits for has happened; it may answer false early.
using Sleep = std::function<bool(std::chrono::nanoseconds)>;

struct ResolveQuery {
  std::string node;
  std::string service;                          ///< May be empty.
  AddressFamily family = AddressFamily::kNone;  ///< `kNone` asks for every family.
  bool stream_only = false;                     ///< One entry per address instead of one per kind of socket.
  bool configured_families_only = false;        ///< Only families of which the machine has an address.
};

struct Resolution {
  int error = 0;  ///< 0, or the Winsock number of the failure.
  std::vector<Endpoint> endpoints;
};

/// The one seam between the library and the world. This class answers from the operating system; tests derive from it.
/// Every operation may be called from any thread.
class Environment {
 public:
  constexpr Environment() = default;

  /// Milliseconds of a clock that never jumps and never restarts. Never 0.
  virtual uint64_t TickMs();
  /// The wall clock, in microseconds since 1970.
  virtual int64_t UnixMicros();
  /// Calls `sleep`, at least once, until it answers true (the result) or `TickMs` has reached `deadline`.
  virtual bool WaitUntil(uint64_t deadline, const Sleep& sleep);

  /// `kWifi` when an interface other than loopback is up and has an address, else `kNoNet`. Up to a second old.
  virtual NetworkKind Network();
  virtual ELocalIPStack LocalIpStack();
  /// Asks the system resolver, and blocks for as long as that takes.
  virtual Resolution Resolve(const ResolveQuery& query);
  /// The address texts of the configured name servers, in order; nothing when the configuration cannot be read.
  virtual std::optional<std::vector<std::string>> DnsServers();
  virtual std::optional<Ipv4Bytes> DefaultGateway();

  /// The `current_thread_id` of every thread of this process; nothing when they cannot be listed.
  virtual std::optional<std::set<int64_t>> LivingThreads();

 protected:
  /// An environment is never destroyed: threads that nobody joins use it until the process is gone.
  ~Environment() = default;
};

Environment& Env();

/// For tests. `environment` must live as long as the process.
void InstallEnvironment(Environment& environment);

/// Every timed wait of the library goes through here; see `Environment::WaitUntil`.
template <class SleepFunction>
bool WaitUntil(uint64_t deadline, SleepFunction&& sleep) {
  return Env().WaitUntil(deadline, std::ref(sleep));
}

}  // namespace platform
}  // namespace norq
