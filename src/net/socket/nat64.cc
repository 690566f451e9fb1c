#include "net/socket/nat64.h"

#include <algorithm>

#include "app/network_info.h"
#include "log/log.h"
#include "net/dns/getaddrinfo_with_timeout.h"
#include "net/socket/ip_text.h"
#include "runtime/text.h"

namespace norq {
namespace {

using platform::AddressFamily;
using platform::Ipv4Bytes;
using platform::Ipv6Bytes;

constexpr char kWellKnownName[] = "ipv4only.arpa";
constexpr std::array<Ipv4Bytes, 2> kWellKnownAddresses = {{{192, 0, 0, 170}, {192, 0, 0, 171}}};
constexpr uint64_t kDiscoveryTimeoutMs = 2000;

/// Zero under every prefix shorter than 96 bits; the IPv4 bytes step over it.
constexpr size_t kReservedByte = 8;

/// Where the IPv4 bytes stand under one prefix length. The well-known addresses end in a byte that is not zero, so the
/// zeros after it tell the length.
struct Layout {
  size_t suffix_zero_count;
  std::array<size_t, 4> positions;
};

constexpr auto kLayouts = std::to_array<Layout>({
    {8, {4, 5, 6, 7}},      // /32
    {6, {5, 6, 7, 9}},      // /40
    {5, {6, 7, 9, 10}},     // /48
    {4, {7, 9, 10, 11}},    // /56
    {3, {9, 10, 11, 12}},   // /64
    {0, {12, 13, 14, 15}},  // /96
});

std::string Hex(const Ipv6Bytes& address) { return bytes_to_hex_text(address.data(), address.size()); }

size_t SuffixZeroCount(const Ipv6Bytes& address) {
  const auto last_set = std::find_if(address.rbegin(), address.rend(), [](uint8_t byte) { return byte != 0; });
  return static_cast<size_t>(last_set - address.rbegin());
}

const Layout* LayoutOf(size_t suffix_zero_count) {
  const auto* layout = std::ranges::find(kLayouts, suffix_zero_count, &Layout::suffix_zero_count);
  if (layout != kLayouts.end()) return layout;
  NORQ_ASSERT_FAILED("false", "suffix_zero_count=%_", suffix_zero_count);
  return nullptr;
}

Ipv6Bytes Embed(Ipv6Bytes address, const Layout& layout, const Ipv4Bytes& ipv4) {
  for (size_t i = 0; i < ipv4.size(); ++i) address[layout.positions[i]] = ipv4[i];
  if (layout.suffix_zero_count != 0) address[kReservedByte] = 0;
  return address;
}

}  // namespace

bool ConvertV4toNat64V6(const Ipv4Bytes& ipv4, Ipv6Bytes& ipv6) {
  NORQ_SCOPE_LOG(LogLevel::kDebug);
  if (detectLocalIPStack() != ELocalIPStack_IPv6) {
    NORQ_LOG_WARN("Current Network is not ELocalIPStack_IPv6, no need GetNetworkNat64Prefix.");
    return false;
  }
  const platform::ResolveQuery query{
      .node = kWellKnownName, .family = AddressFamily::kIPv6, .stream_only = true, .configured_families_only = true};
  std::vector<platform::Endpoint> answers;
  bool is_timeout = false;
  if (const int error = getaddrinfo_with_timeout(query, answers, is_timeout, kDiscoveryTimeoutMs); error != 0) {
    NORQ_LOG_ERROR(" getaddrinfo error = %_, res0:@%_", error, answers.data());
    return false;
  }
  for (const platform::Endpoint& answer : answers) {
    if (answer.family == AddressFamily::kIPv4) {
      NORQ_LOG_INFO("AF_INET ip_str = %_", socket_inet_ntop(answer.ipv4));
    } else if (answer.family != AddressFamily::kIPv6) {
      NORQ_LOG_ERROR("invalid ai_family = %_", answer.family);
    } else if (!IsNat64AddrValid(answer.ipv6)) {
      NORQ_LOG_ERROR("Nat64 addr invalid, =%_", Hex(answer.ipv6));
    } else {
      ipv6 = answer.ipv6;
      ReplaceNat64WithV4IP(ipv6, ipv4);
      NORQ_LOG_DEBUG("AF_INET6 v4_ip=%_, nat64 ip_str = %_", socket_inet_ntop(ipv4), socket_inet_ntop(ipv6));
      return true;
    }
  }
  return false;
}

bool IsNat64AddrValid(const Ipv6Bytes& address) {
  const size_t zero_count = SuffixZeroCount(address);
  if (zero_count != 0) NORQ_LOG_WARN("suffix_zero_count=%_, _replaced_nat64_addr=%_", zero_count, Hex(address));
  const Layout* layout = LayoutOf(zero_count);
  return layout != nullptr && std::ranges::any_of(kWellKnownAddresses, [&](const Ipv4Bytes& well_known) {
           return Embed(address, *layout, well_known) == address;
         });
}

void ReplaceNat64WithV4IP(Ipv6Bytes& address, const Ipv4Bytes& ipv4) {
  const Layout* layout = LayoutOf(SuffixZeroCount(address));
  address = Embed(address, layout != nullptr ? *layout : kLayouts.back(), ipv4);
}

}  // namespace norq
