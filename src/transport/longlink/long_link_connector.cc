#include "transport/longlink/long_link_connector.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/host_info.h"
#include "app/network_info.h"
#include "transport/address/net_source.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/long_link_connect_observer.h"
#include "transport/longlink/report_place.h"
#include "transport/proxy_route.h"

namespace norq::transport {

bool LongLinkConnector::FindCandidates(NetSource& net_source) {
  std::vector<IpPortEntry> candidates;
  net_source.GetLongLinkItems(candidates, resolvers_);

  ProxySettings proxy = app::GetProxyInfo("");
  const bool use_proxy = IsTunnel(proxy.type) && proxy.HasAddress() && NetSource::GetLongLinkDebugIP().empty();
  if (use_proxy) proxy_ = proxy;
  NORQ_LOG_INFO("task socket dns ip:%_ proxytype:%_ useproxy:%_", NetSource::DumpIpPortList(candidates), proxy.type,
                use_proxy);

  std::string stack_log;
  const bool nat64 = detectLocalIPStackWithLog(stack_log) == ELocalIPStack_IPv6;
  NORQ_LOG_INFO("ipstack log:%_, netInfo:%_", stack_log, profile_.net_key);

  if (candidates.empty()) {
    NORQ_LOG_ERROR("task socket close sock:-1 vecaddr empty");
    return false;
  }
  profile_.proxy_info = std::move(proxy);
  profile_.ip_items = std::move(candidates);
  ChooseCandidate(profile_, profile_.ip_items.front());
  profile_.ipv6_only_stack = nat64;
  profile_.address_tick = CurrentTickMs();
  return true;
}

bool LongLinkConnector::FindProxy() {
  if (proxy_.type == ProxyType::kNone) return true;
  std::optional<std::string> ip = LookUpProxyIp(proxy_, resolvers_);
  if (!ip) {
    NORQ_LOG_WARN("dns %_ error", proxy_.host);
    return false;
  }
  proxy_.ip = std::move(*ip);
  profile_.ip_type = IpSourceKind::ProxyIP;
  return true;
}

platform::Socket LongLinkConnector::Race(SelectBreaker& breaker) {
  const std::vector<IpPortEntry>& candidates = profile_.ip_items;
  LongLinkConnectObserver observer(link_, candidates);
  ComplexConnect race(kConnectTimeoutMs, kConnectIntervalMs);
  platform::Socket sock = ProxyRoute(candidates, proxy_, profile_.ipv6_only_stack).Connect(race, breaker, &observer);

  profile_.connect_end_tick = CurrentTickMs();
  profile_.connect_error = race.LastAttemptError();
  profile_.connect_rtt = static_cast<uint32_t>(race.ConnRtt());
  profile_.connect_cost = static_cast<uint32_t>(race.TotalCost());
  profile_.tried_count = race.Attempts();
  if (!sock) {
    NORQ_LOG_WARN("task socket connect fail sock:-1, costtime:%0", race.TotalCost());
    return sock;
  }

  if (link_.OnNetworkReport) {
    for (const int index : observer.OvertakenBy(race.Index())) {
      link_.OnNetworkReport(kPlaceCandidateOvertaken, kEctTransport, platform::kSocketTimedOut, candidates[index].ip,
                            candidates[index].port);
    }
  }
  RecordWinner(race.Index(), sock.handle());
  NORQ_LOG_INFO(
      "task socket connect suc sock:%_, host:%_, ip:%_, port:%_, local_ip:%_, local_port:%_, iptype:%_, costtime:%_, "
      "rtt:%_, totalcost:%_, index:%_, net:%_",
      sock.handle(), profile_.host, profile_.ip, profile_.port, profile_.local_ip, profile_.local_port,
      IpSourceText(profile_.ip_type), race.TotalCost(), race.ConnRtt(), race.ConnTotalRtt(), race.Index(),
      getNetInfo());
  return sock;
}

void LongLinkConnector::RecordWinner(int index, platform::SocketHandle sock) {
  profile_.index = index;
  ChooseCandidate(profile_, profile_.ip_items[index]);
  const socket_address local = socket_address::local_address_of(sock);
  profile_.local_ip = local.ip();
  profile_.local_port = local.port_host_order();
}

}  // namespace norq::transport
