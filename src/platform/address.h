#pragma once

#include <array>
#include <cstdint>

namespace norq::platform {

enum class AddressFamily { kNone, kIPv4, kIPv6 };

/// Address bytes, in network order.
using Ipv4Bytes = std::array<uint8_t, 4>;
using Ipv6Bytes = std::array<uint8_t, 16>;

/// One end of a connection. The fields that its family does not use are zero.
struct Endpoint {
  AddressFamily family = AddressFamily::kNone;
  Ipv4Bytes ipv4{};
  Ipv6Bytes ipv6{};
  uint16_t port = 0;  ///< In host order.
  uint32_t flow_info = 0;
  uint32_t scope_id = 0;

  bool operator==(const Endpoint&) const = default;
};

}  // namespace norq::platform
