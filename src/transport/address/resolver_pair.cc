#include "transport/address/resolver_pair.h"

#include <utility>

#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

constexpr int32_t kLookupFailed = -1;

}  // namespace

ResolverPair::ResolverPair() : application_(OnNewDns) {}

ResolverPair::Answer ResolverPair::Resolve(const std::string& host, const AttemptObserver& observer) {
  if (auto ips = Ask(ResolverKind::kApplication, host, observer); !ips.empty()) {
    return {std::move(ips), IpSourceKind::NewDNSIP};
  }
  return {Ask(ResolverKind::kSystem, host, observer), IpSourceKind::DNSIP};
}

std::vector<std::string> ResolverPair::ResolveWithSystem(const std::string& host) {
  return Ask(ResolverKind::kSystem, host, nullptr);
}

void ResolverPair::Cancel(const std::string& host) {
  if (host.empty()) {
    cancel_hook_.Cancel();
    return;
  }
  application_.Cancel(host);
  system_.Cancel(host);
}

void ResolverPair::Reset() { cancel_hook_.Reset(); }

std::vector<std::string> ResolverPair::Ask(ResolverKind resolver, const std::string& host,
                                           const AttemptObserver& observer) {
  DnsAttemptRecord attempt{.host = host, .resolver = resolver};
  DNS& dns = resolver == ResolverKind::kApplication ? application_ : system_;
  std::vector<std::string> ips;
  if (!dns.GetHostByName(host, ips, DNS::kDefaultTimeoutMs, &cancel_hook_)) {
    attempt.error_kind = kEctInternal;
    attempt.error_code = kLookupFailed;
  }
  attempt.end_tick = CurrentTickMs();
  if (observer) observer(attempt, ips.size());
  return ips;
}

}  // namespace norq::transport
