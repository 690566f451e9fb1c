#pragma once

// Reaching an IPv4 address from an IPv6-only network: prefix discovery by RFC 7050, address layouts by RFC 6052.

#include "platform/address.h"

namespace norq {

/// Puts `ipv4` under the network's NAT64 prefix. Blocks for up to 2000 ms. False, with `ipv6` untouched, when the
/// network is not IPv6-only or has no prefix.
bool ConvertV4toNat64V6(const platform::Ipv4Bytes& ipv4, platform::Ipv6Bytes& ipv6);

/// Whether `address` is a synthesized form of 192.0.0.170 or 192.0.0.171.
bool IsNat64AddrValid(const platform::Ipv6Bytes& address);

/// Writes `ipv4` over the well-known address within an `address` that `IsNat64AddrValid` accepts.
void ReplaceNat64WithV4IP(platform::Ipv6Bytes& address, const platform::Ipv4Bytes& ipv4);

}  // namespace norq
