#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/proxy_settings.h"
#include "transport/error_codes.h"

namespace norq::transport {

/// How a candidate address was obtained.
enum class IpSourceKind : uint32_t {
  NullIP = 0,
  DebugIP = 1,
  DNSIP = 2,     ///< From the system's resolver.
  NewDNSIP = 3,  ///< From the application's resolver.
  ProxyIP = 4,
  BackupIP = 5,
};

/// The enumerator's name, as logs print it.
std::string_view IpSourceText(IpSourceKind kind);

/// One candidate address for a connect.
struct IpPortEntry {
  std::string ip;
  uint16_t port = 0;
  IpSourceKind source = IpSourceKind::NullIP;
  std::string host;  ///< The name that the address stands for.

  bool operator==(const IpPortEntry&) const = default;
};

/// One heartbeat of a long link that has a heartbeat learner. Durations are in milliseconds.
struct HeartbeatRecord {
  bool success = false;
  uint64_t interval = 0;
  uint64_t actual_interval = 0;
  uint64_t cost = 0;
  uint64_t start_tick = 0;
};

/// What an embedding application may attach to a profile.
class ProfileExtension {
 public:
  virtual ~ProfileExtension() = default;
  virtual void Reset() = 0;
};

/// The record of one connection attempt of either link. A value: another thread is always given a copy.
struct ConnectProfile {
  /// Restores every default, but keeps `proxy_info`, and resets the extension without letting go of it.
  void Reset();

  std::string net_key;
  uint64_t tid = 0;       ///< The thread that connects.
  uint64_t run_tick = 0;  ///< When the link's run began.
  /// When the connect step began. It names the connection in `Task::channel_key` and in pushes, and reconnects are
  /// spaced from it.
  uint64_t start_tick = 0;
  uint64_t address_tick = 0;          ///< When the candidates were ready.
  std::vector<IpPortEntry> ip_items;  ///< The candidates, in connect order.
  int previous_end_code = 0;          ///< The `end_error_code` of the run before.

  uint64_t connect_end_tick = 0;
  int connect_error = 0;
  uint32_t connect_rtt = 0;   ///< The winner's round trip, in milliseconds.
  uint32_t connect_cost = 0;  ///< The whole race, in milliseconds.
  uint32_t tried_count = 0;

  // The first candidate before the connect, the winner after it.
  std::string ip;
  uint16_t port = 0;
  std::string host;
  IpSourceKind ip_type = IpSourceKind::NullIP;

  std::string local_ip;
  uint16_t local_port = 0;
  int index = -1;  ///< The winner's place in `ip_items`.

  uint64_t end_tick = 0;
  ErrCmdType end_error_kind = kEctOK;
  int end_error_code = 0;
  int end_signal = 0;

  bool ipv6_only_stack = false;
  std::vector<HeartbeatRecord> heartbeat_records;
  std::shared_ptr<ProfileExtension> profile_extension;  ///< Shared by the copies.
  ProxySettings proxy_info;
};

}  // namespace norq::transport
