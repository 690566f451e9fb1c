#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>

#include <atomic>
#include <bit>
#include <memory>
#include <sstream>

#include "platform/environment.h"
#include "platform/file.h"
#include "platform/native_address.h"

namespace norq::platform {
namespace {

constexpr uint64_t kNetworkAnswerLifeMs = 1000;

bool HasUsableInterface() {
  ifaddrs* first = nullptr;
  // Not knowing (no descriptor left, or a sandbox) must not make every request fail at once for lack of a network.
  if (getifaddrs(&first) != 0) return true;
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(first, freeifaddrs);
  for (const ifaddrs* entry = first; entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (entry->ifa_addr != nullptr && FromNative(*entry->ifa_addr).family != AddressFamily::kNone) return true;
  }
  return false;
}

int ResolveErrorNumber(int native) {
  if (native == EAI_NONAME || native == EAI_NODATA || native == EAI_ADDRFAMILY) return kHostNotFound;
  return native == EAI_AGAIN ? kResolveTryAgain : kResolveFailed;
}

}  // namespace

NetworkKind Environment::Network() {
  static constinit std::atomic<uint64_t> expiry_tick{0};
  static constinit std::atomic<bool> connected{false};
  if (const uint64_t now = TickMs(); now >= expiry_tick) {
    connected = HasUsableInterface();
    expiry_tick = now + kNetworkAnswerLifeMs;
  }
  return connected ? kWifi : kNoNet;
}

ELocalIPStack Environment::LocalIpStack() { return ELocalIPStack_IPv4; }

Resolution Environment::Resolve(const ResolveQuery& query) {
  const addrinfo hints{.ai_flags = query.configured_families_only ? AI_ADDRCONFIG : 0,
                       .ai_family = ToNative(query.family),
                       .ai_socktype = query.stream_only ? SOCK_STREAM : 0};
  addrinfo* first = nullptr;
  const char* service = query.service.empty() ? nullptr : query.service.c_str();
  if (const int error = getaddrinfo(query.node.c_str(), service, &hints, &first); error != 0) {
    return {.error = ResolveErrorNumber(error)};
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(first, freeaddrinfo);
  Resolution resolution;
  for (const addrinfo* entry = first; entry != nullptr; entry = entry->ai_next) {
    resolution.endpoints.push_back(FromNative(*entry->ai_addr));
  }
  return resolution;
}

std::optional<std::vector<std::string>> Environment::DnsServers() {
  const std::optional<std::string> configuration = ReadFile("/etc/resolv.conf");
  if (!configuration) return std::nullopt;
  std::vector<std::string> servers;
  std::istringstream lines(*configuration);
  for (std::string line; std::getline(lines, line);) {
    std::string keyword;
    std::string address;
    if (std::istringstream(line) >> keyword >> address && keyword == "nameserver") {
      servers.push_back(address.substr(0, address.find('%')));
    }
  }
  return servers;
}

std::optional<Ipv4Bytes> Environment::DefaultGateway() {
  std::istringstream lines(ReadFile("/proc/net/route").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    fields.imbue(std::locale::classic());
    std::string interface;
    uint32_t destination = 0;
    uint32_t gateway = 0;  // The kernel prints the bytes in network order as one number of this machine.
    unsigned flags = 0;
    fields >> interface >> std::hex >> destination >> gateway >> flags;
    if (fields && destination == 0 && (flags & RTF_GATEWAY) != 0) return std::bit_cast<Ipv4Bytes>(gateway);
  }
  return std::nullopt;
}

}  // namespace norq::platform
