#pragma once

// IP addresses to and from text.

#include <string>
#include <string_view>

#include "platform/address.h"

namespace norq {

std::string socket_inet_ntop(const platform::Ipv4Bytes& address);
/// The shortest form, in lower case. "::a.b.c.d" and "::ffff:a.b.c.d" end in dotted text.
std::string socket_inet_ntop(const platform::Ipv6Bytes& address);

/// Four decimal parts; leading zeros mean nothing. On false `address` is untouched.
bool socket_inet_pton(std::string_view text, platform::Ipv4Bytes& address);
/// Dotted text is read only after a leading "::" or "::ffff:". On false `address` is untouched.
bool socket_inet_pton(std::string_view text, platform::Ipv6Bytes& address);

/// The first twelve bytes of an IPv6 address whose last four are an IPv4 address.
using Ipv6Prefix96 = std::array<uint8_t, 12>;
inline constexpr Ipv6Prefix96 kIpv4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
inline constexpr Ipv6Prefix96 kWellKnownNat64Prefix = {0x00, 0x64, 0xff, 0x9b};

bool HasPrefix(const platform::Ipv6Bytes& address, const Ipv6Prefix96& prefix);
platform::Ipv6Bytes EmbedIpv4(const Ipv6Prefix96& prefix, const platform::Ipv4Bytes& address);
/// The last four bytes.
platform::Ipv4Bytes EmbeddedIpv4(const platform::Ipv6Bytes& address);

}  // namespace norq
