#include "transport/proxy_route.h"

#include <utility>

#include "transport/address/resolver_pair.h"

namespace norq::transport {

std::optional<std::string> LookUpProxyIp(const ProxySettings& proxy, ResolverPair& resolvers) {
  if (!proxy.ip.empty()) return proxy.ip;
  const std::vector<std::string> ips = resolvers.ResolveWithSystem(proxy.host);
  if (ips.empty()) return std::nullopt;
  return ips.front();
}

ProxyRoute::ProxyRoute(const std::vector<IpPortEntry>& candidates, ProxySettings proxy, bool nat64)
    : proxy_(std::move(proxy)) {
  if (proxy_.type == ProxyType::kHttp) {
    addresses_.emplace_back(proxy_.ip, proxy_.port).to_nat64_if(nat64);
    return;
  }
  if (IsTunnel(proxy_.type)) tunnel_.emplace(proxy_.ip, proxy_.port).to_nat64_if(nat64);
  for (const IpPortEntry& candidate : candidates) {
    addresses_.emplace_back(candidate.ip, candidate.port).to_nat64_if(nat64 && !tunnel_);
  }
}

platform::Socket ProxyRoute::Connect(ComplexConnect& race, SelectBreaker& breaker, MComplexConnect* observer) const {
  return race.ConnectImpatient(addresses_, breaker, observer, proxy_.type, tunnel_ ? &*tunnel_ : nullptr,
                               proxy_.username, proxy_.password);
}

void ChooseCandidate(ConnectProfile& profile, const IpPortEntry& candidate) {
  profile.host = candidate.host;
  profile.ip_type = candidate.source;
  profile.ip = candidate.ip;
  profile.port = candidate.port;
}

}  // namespace norq::transport
