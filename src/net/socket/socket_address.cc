#include "net/socket/socket_address.h"

#include <charconv>

#include "app/network_info.h"
#include "log/log.h"
#include "net/socket/ip_text.h"
#include "net/socket/nat64.h"
#include "runtime/text.h"

namespace norq {
namespace {

using platform::AddressFamily;
using platform::Endpoint;
using platform::Ipv4Bytes;
using platform::Ipv6Bytes;

constexpr Ipv4Bytes kAnyAddress = {0, 0, 0, 0};
constexpr Ipv4Bytes kBroadcastAddress = {255, 255, 255, 255};
constexpr Ipv4Bytes kLoopbackAddress = {127, 0, 0, 1};

constexpr size_t kIpv4RecordSize = 16;
constexpr size_t kIpv6RecordSize = 28;

// The most characters of an endpoint text that are read as its address.
constexpr size_t kLongestIpv4Text = 15;
constexpr size_t kLongestIpv6Text = 40;

std::string_view LeadingRun(std::string_view text, std::string_view alphabet, size_t limit) {
  return text.substr(0, std::min(limit, text.find_first_not_of(alphabet)));
}

std::string_view LeadingIpv4(std::string_view text) { return LeadingRun(text, "0123456789.", kLongestIpv4Text); }

std::string_view LeadingIpv6(std::string_view text) {
  return LeadingRun(text, "0123456789abcdefABCDEF:.", kLongestIpv6Text);
}

/// 0 unless `text` is `separator` followed by a port.
uint16_t PortAfter(std::string_view separator, std::string_view text) {
  uint16_t port = 0;
  if (text.starts_with(separator)) std::from_chars(text.data() + separator.size(), text.data() + text.size(), port);
  return port;
}

Endpoint ParseIp(std::string_view ip, uint16_t port) {
  Endpoint endpoint{.port = port};
  if (socket_inet_pton(ip, endpoint.ipv4)) {
    endpoint.family = AddressFamily::kIPv4;
  } else if (socket_inet_pton(ip, endpoint.ipv6)) {
    endpoint.family = AddressFamily::kIPv6;
  }
  return endpoint;
}

Endpoint ParseEndpoint(std::string_view text) {
  Endpoint v6{.family = AddressFamily::kIPv6};
  // First, because an IPv6 address may begin with digits as well.
  if (socket_inet_pton(LeadingIpv6(text), v6.ipv6)) return v6;

  if (const std::string_view ip = LeadingIpv4(text); !ip.empty()) {
    Endpoint v4{.family = AddressFamily::kIPv4, .port = PortAfter(":", text.substr(ip.size()))};
    socket_inet_pton(ip, v4.ipv4);
    return v4;
  }
  if (text.starts_with('[')) {
    text.remove_prefix(1);
    const std::string_view ip = LeadingIpv6(text);
    socket_inet_pton(ip, v6.ipv6);
    v6.port = PortAfter("]:", text.substr(ip.size()));
  }
  return LeadingIpv6(text).empty() ? Endpoint{} : v6;
}

}  // namespace

socket_address::socket_address(std::string_view ip, uint16_t port) : socket_address(ParseIp(ip, port)) {}

socket_address::socket_address(std::string_view endpoint_text) : socket_address(ParseEndpoint(endpoint_text)) {}

socket_address::socket_address(const Ipv4Bytes& ip)
    : socket_address(Endpoint{.family = AddressFamily::kIPv4, .ipv4 = ip}) {}

socket_address::socket_address(const Ipv6Bytes& ip)
    : socket_address(Endpoint{.family = AddressFamily::kIPv6, .ipv6 = ip}) {}

socket_address::socket_address(const Endpoint& endpoint) { build_texts(endpoint); }

socket_address socket_address::local_address_of(platform::SocketHandle socket) {
  const Endpoint local = platform::LocalEndpoint(socket);
  return local.family == AddressFamily::kNone ? socket_address(kAnyAddress) : socket_address(local);
}

void socket_address::build_texts(const Endpoint& endpoint) {
  if (endpoint.family == AddressFamily::kNone) return;
  storage_ = endpoint;
  if (family() == AddressFamily::kIPv4) {
    ip_ = socket_inet_ntop(storage_.ipv4);
    url_ = FormatTypeSafe("%_:%_", ip_, storage_.port);
  } else {
    ip_ = HasPrefix(storage_.ipv6, kWellKnownNat64Prefix) ? "64:ff9b::" + socket_inet_ntop(EmbeddedIpv4(storage_.ipv6))
                                                          : socket_inet_ntop(storage_.ipv6);
    url_ = FormatTypeSafe("[%_]:%_", ip_, storage_.port);
  }
}

std::string socket_address::ip() const {
  if (!is_valid()) NORQ_LOG_ERROR("invalid ip family:%_, ip:%_", family(), ip_);
  const bool embeds_ipv4 = family() == AddressFamily::kIPv6 && (HasPrefix(storage_.ipv6, kIpv4MappedPrefix) ||
                                                                HasPrefix(storage_.ipv6, kWellKnownNat64Prefix));
  return embeds_ipv4 ? socket_inet_ntop(EmbeddedIpv4(storage_.ipv6)) : ip_;
}

size_t socket_address::sockaddr_length() const {
  if (!is_valid()) return 0;
  return family() == AddressFamily::kIPv4 ? kIpv4RecordSize : kIpv6RecordSize;
}

bool socket_address::is_usable_server_address(bool allow_loopback, bool ignore_port) const {
  if (!is_valid()) return false;
  const bool is_ipv6 = family() == AddressFamily::kIPv6;
  if (is_ipv6 && !HasPrefix(storage_.ipv6, kIpv4MappedPrefix)) return true;
  const Ipv4Bytes address = is_ipv6 ? EmbeddedIpv4(storage_.ipv6) : storage_.ipv4;
  return (ignore_port || storage_.port != 0) && address != kAnyAddress && address != kBroadcastAddress &&
         (allow_loopback || address != kLoopbackAddress);
}

socket_address& socket_address::to_nat64() {
  if (family() == AddressFamily::kIPv4) {
    build_texts({.family = AddressFamily::kIPv6,
                 .ipv6 = EmbedIpv4(kWellKnownNat64Prefix, storage_.ipv4),
                 .port = storage_.port});
  }
  address_fix();
  return *this;
}

void socket_address::address_fix() {
  if (family() != AddressFamily::kIPv6) return;
  NORQ_LOG_DEBUG("before fix current ipv6 = %_", ip_);
  fix_current_nat64_addr();
  NORQ_LOG_DEBUG("after fix current ipv6 = %_", ip_);
}

bool socket_address::fix_current_nat64_addr() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  bool converted = false;
  if (family() == AddressFamily::kIPv6 && !HasPrefix(storage_.ipv6, kIpv4MappedPrefix)) {
    Ipv6Bytes synthesized{};
    converted = ConvertV4toNat64V6(EmbeddedIpv4(storage_.ipv6), synthesized);
    NORQ_LOG_DEBUG("ret =%_, ip_=%_, nat64_v6_addr = %_", converted, ip_,
                   bytes_to_hex_text(synthesized.data(), synthesized.size()));
    if (converted) {
      storage_.ipv6 = synthesized;
      build_texts(storage_);
      NORQ_LOG_DEBUG("after fix url_=%_", url_);
    } else {
      NORQ_LOG_ERROR("ConvertV4toNat64V6() ret=%_, ipstack=%_", converted, LocalIPStackText(detectLocalIPStack()));
    }
  }
  NORQ_LOG_DEBUG("is_update =%_, ret=%_", false, converted);
  return converted;
}

}  // namespace norq
