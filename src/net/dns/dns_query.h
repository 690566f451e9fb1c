#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address.h"

namespace norq {

inline constexpr uint16_t kDnsPort = 53;

struct DnsIpList {
  std::vector<platform::Ipv4Bytes> addresses;  ///< At most 20, in the answer's order.

  int address_count() const { return static_cast<int>(addresses.size()); }
};

/// Asks one name server directly, once, for the IPv4 addresses of `host`; this shows whether the server itself answers.
/// Blocks for up to `timeout_ms` (0 or less: 3000). Unless `server` is an IPv4 address, the machine's first name server
/// is asked. Returns 0 when it found an address, and otherwise logs why not and returns -1.
int socket_gethostbyname(std::string_view host, DnsIpList& result, int timeout_ms = 0, std::string_view server = {},
                         uint16_t port = kDnsPort);

/// Appends the IP texts of the machine's name servers.
void GetHostDnsServerIP(std::vector<std::string>& servers);

}  // namespace norq
