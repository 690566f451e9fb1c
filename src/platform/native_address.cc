#include "platform/native_address.h"

#include <netinet/in.h>

#include <bit>
#include <cstring>

namespace norq::platform {

Endpoint FromNative(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);
    return {.family = AddressFamily::kIPv4, .ipv4 = std::bit_cast<Ipv4Bytes>(v4.sin_addr), .port = ntohs(v4.sin_port)};
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    return {.family = AddressFamily::kIPv6,
            .ipv6 = std::bit_cast<Ipv6Bytes>(v6.sin6_addr),
            .port = ntohs(v6.sin6_port),
            .flow_info = v6.sin6_flowinfo,
            .scope_id = v6.sin6_scope_id};
  }
  return {};
}

socklen_t ToNative(const Endpoint& endpoint, sockaddr_storage& address) {
  address = {};
  if (endpoint.family == AddressFamily::kIPv4) {
    const sockaddr_in v4{
        .sin_family = AF_INET, .sin_port = htons(endpoint.port), .sin_addr = std::bit_cast<in_addr>(endpoint.ipv4)};
    std::memcpy(&address, &v4, sizeof v4);
    return sizeof v4;
  }
  if (endpoint.family == AddressFamily::kIPv6) {
    const sockaddr_in6 v6{.sin6_family = AF_INET6,
                          .sin6_port = htons(endpoint.port),
                          .sin6_flowinfo = endpoint.flow_info,
                          .sin6_addr = std::bit_cast<in6_addr>(endpoint.ipv6),
                          .sin6_scope_id = endpoint.scope_id};
    std::memcpy(&address, &v6, sizeof v6);
    return sizeof v6;
  }
  return 0;
}

int ToNative(AddressFamily family) {
  if (family == AddressFamily::kNone) return AF_UNSPEC;
  return family == AddressFamily::kIPv4 ? AF_INET : AF_INET6;
}

}  // namespace norq::platform
