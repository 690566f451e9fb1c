#include "net/net_description.h"

#include "app/network_info.h"
#include "log/log.h"
#include "net/socket/socket_helpers.h"

namespace norq {
namespace {

constexpr char kUnknown[] = "failed. ";

std::string NetworkLine() {
  const std::string_view stack = LocalIPStackText(detectLocalIPStack());
  switch (getNetInfo()) {
    case kWifi:
      return FormatTypeSafe("current network:wifi, ssid:%_,ipstack:%_\n", getCurWifiInfo().ssid, stack);
    case kNoNet:
      return FormatTypeSafe("current network:no network, ipstack:%_\n", stack);
    default:
      NORQ_ASSERT_FAILED("false");
      return "";
  }
}

std::string GatewayText() {
  const std::optional<platform::Ipv4Bytes> gateway = platform::Env().DefaultGateway();
  return FormatTypeSafe("getdefaultgateway6:%_getdefaultgateway:%_", kUnknown,
                        gateway ? socket_inet_ntop(*gateway) + "\n" : kUnknown);
}

std::string DnsServerLines() {
  std::vector<socket_address> servers;
  get_dns_server_addresses(servers);
  if (servers.empty()) return "dns server: empty.\n";
  std::string lines;
  for (size_t i = 0; i < servers.size(); ++i) {
    if (!servers[i].is_valid()) continue;
    const char* family = servers[i].family() == platform::AddressFamily::kIPv4 ? "AF_INET" : "AF_INET6";
    lines += FormatTypeSafe("dns server%_:%_, %_\n", i, family, servers[i].raw_ip());
  }
  return lines;
}

}  // namespace

std::string GetDetailNetInfo() {
  return NetworkLine() + "--------NetConfig Info----------\n" + GatewayText() + DnsServerLines() +
         "----------NIC Info-----------\n"
         "getifaddrs_ipv4_filter:false\n"
         "getifaddrs_ipv6_filter:false\n";
}

}  // namespace norq
