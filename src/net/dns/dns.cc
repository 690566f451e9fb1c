#include "net/dns/dns.h"

#include <bit>
#include <optional>

#include "app/network_info.h"
#include "log/log.h"
#include "net/dns/lookup_table.h"
#include "net/socket/socket_helpers.h"

namespace norq {
namespace {

using Ips = std::vector<std::string>;

enum DnsRequestStatus { kDnsPending = 0, kDnsTimeout = 1, kDnsCancelled = 2, kDnsDone = 3, kDnsFailed = 4 };

struct DnsRequestInfo {
  const DNS* dns = nullptr;  ///< Only compared: the object may be destroyed while its look-up ends.
  const DnsCancelHook* hook = nullptr;
  DNS::Resolver resolver = nullptr;
  std::string host_name;
  Ips result;
  DnsRequestStatus status = kDnsPending;

  bool pending() const { return status == kDnsPending && (hook == nullptr || !hook->IsCancelled()); }
};

using Requests = LookupTable<DnsRequestInfo>;

void LogDnsServers() {
  std::vector<socket_address> servers;
  get_dns_server_addresses(servers);
  std::string list;
  for (const socket_address& server : servers) list += FormatTypeSafe("%_:%_ ", server.ip(), server.port_host_order());
  NORQ_LOG_INFO("dns server:%_", list);
}

Ips UsableIps(const std::vector<platform::Endpoint>& endpoints) {
  Ips ips;
  for (const platform::Endpoint& endpoint : endpoints) {
    const auto raw = std::bit_cast<uint32_t>(endpoint.ipv4);
    if (endpoint.family == platform::AddressFamily::kIPv4 && (raw == 0 || raw == UINT32_MAX)) {
      NORQ_LOG_WARN("hehe, addr_in->sin_addr.s_addr:%0", raw);
      continue;
    }
    std::string ip = socket_address(endpoint).ip();
    if (socket_address(ip, 0).is_usable_server_address(/*allow_loopback=*/false, /*ignore_port=*/true)) {
      ips.push_back(std::move(ip));
    } else {
      NORQ_LOG_ERROR("ip is invalid, ip:%0", ip);
    }
  }
  if (ips.empty()) LogDnsServers();
  return ips;
}

std::optional<Ips> AskSystem(const std::string& host, Requests::Id id) {
  const ELocalIPStack stack = detectLocalIPStack();
  platform::ResolveQuery query{.node = host, .stream_only = true};
  if (stack == ELocalIPStack_IPv4) query.family = platform::AddressFamily::kIPv4;
  const platform::Resolution resolution = platform::Env().Resolve(query);
  if (resolution.error != 0) {
    NORQ_LOG_WARN("error, error:%_, hostname:%_, ipstack:%_", resolution.error, host, stack);
    return std::nullopt;
  }
  const bool still_awaited = Requests::Get().WithPending(id, [](const DnsRequestInfo&) {});
  return still_awaited ? std::optional(UsableIps(resolution.endpoints)) : std::nullopt;
}

std::optional<Ips> AskFunction(DNS::Resolver resolver, const std::string& host) {
  Ips ips;
  RunGuarded([&] { ips = resolver(host); });
  return ips.empty() ? std::nullopt : std::optional(std::move(ips));
}

void __GetIP(Requests::Id id) {
  std::string host;
  DNS::Resolver resolver = nullptr;
  const auto read = [&](const DnsRequestInfo& request) {
    host = request.host_name;
    resolver = request.resolver;
  };
  if (!Requests::Get().WithPending(id, read)) return;

  std::optional<Ips> answer = resolver != nullptr ? AskFunction(resolver, host) : AskSystem(host, id);
  Requests::Get().WithPending(id, [&](DnsRequestInfo& request) {
    request.status = answer ? kDnsDone : kDnsFailed;
    if (answer) request.result = std::move(*answer);
  });
}

}  // namespace

void DnsCancelHook::Cancel() {
  cancelled_ = true;
  Requests::Get().WithEach([this](DnsRequestInfo& request) {
    if (request.hook == this) request.status = kDnsCancelled;
  });
}

bool DNS::GetHostByName(const std::string& host, Ips& ips, int timeout_ms, const DnsCancelHook* hook) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (host.empty()) {
    NORQ_ASSERT_FAILED("!_host_name.empty()");
    return false;
  }
  if (hook != nullptr && hook->IsCancelled()) return false;

  DnsRequestInfo request{.dns = this, .hook = hook, .resolver = resolver_, .host_name = host};
  const Requests::Outcome outcome = Requests::Get().Run(request, __GetIP, std::max(timeout_ms, 0));
  if (outcome == Requests::Outcome::kNoWorker) {
    NORQ_LOG_ERROR("start the thread fail");
    return false;
  }
  if (request.status == kDnsDone) {
    ips = std::move(request.result);
    return true;
  }
  if (request.status == kDnsPending) {
    request.status = outcome == Requests::Outcome::kTimedOut ? kDnsTimeout : kDnsCancelled;
  }
  NORQ_LOG_INFO("dns get ip status:%_ host:%_, func:%_", request.status, request.host_name,
                reinterpret_cast<const void*>(request.resolver));
  return false;
}

void DNS::Cancel(std::string_view host) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  Requests::Get().WithEach([&](DnsRequestInfo& request) {
    if (request.dns == this && (host.empty() || request.host_name == host)) request.status = kDnsCancelled;
  });
}

}  // namespace norq
