#pragma once

// How the links and the proxy test get from candidates and a proxy record to a connected socket.

#include <optional>
#include <string>
#include <vector>

#include "app/proxy_settings.h"
#include "net/connect/complex_connect.h"
#include "transport/connect_profile.h"

namespace norq::transport {

class ResolverPair;

inline constexpr int kConnectTimeoutMs = 10'000;
inline constexpr int kConnectIntervalMs = 4000;

/// An HTTP tunnel or SOCKS5: a proxy that carries any bytes to the address it is given.
constexpr bool IsTunnel(ProxyType type) { return type == ProxyType::kHttpTunnel || type == ProxyType::kSocks5; }

/// The record's ip or, when it has none, the system resolver's first answer for its host. Nothing when that look-up
/// fails; the caller logs it.
std::optional<std::string> LookUpProxyIp(const ProxySettings& proxy, ResolverPair& resolvers);

/// The addresses that a race connects to, and the tunnel on the way to them.
class ProxyRoute {
 public:
  /// `proxy` is the one to use, with its `ip` looked up; the default record means none.
  ///
  /// Through a plain HTTP proxy the only address is the proxy's own. With `nat64` those addresses are converted that
  /// this machine connects to itself: the ones behind a tunnel are for the proxy to reach.
  ProxyRoute(const std::vector<IpPortEntry>& candidates, ProxySettings proxy, bool nat64);

  bool empty() const { return addresses_.empty(); }

  /// Runs the race along this route; see `ComplexConnect::ConnectImpatient`.
  platform::Socket Connect(ComplexConnect& race, SelectBreaker& breaker, MComplexConnect* observer) const;

 private:
  ProxySettings proxy_;
  std::vector<socket_address> addresses_;
  std::optional<socket_address> tunnel_;
};

/// Makes `candidate` the profile's chosen address.
void ChooseCandidate(ConnectProfile& profile, const IpPortEntry& candidate);

}  // namespace norq::transport
