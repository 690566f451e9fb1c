#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/address.h"
#include "platform/socket.h"

namespace norq {

/// One IPv4 or IPv6 endpoint with its texts; a plain value. No constructor fails: what it cannot read gives an invalid
/// address, whose texts are empty.
class socket_address {
 public:
  socket_address() = default;
  socket_address(std::string_view ip, uint16_t port);
  /// Reads "1.2.3.4", "1.2.3.4:80", "::1", "[::1]" or "[::1]:80". A text that only looks like one of them gives the
  /// zero address of that family.
  explicit socket_address(std::string_view endpoint_text);
  explicit socket_address(const platform::Ipv4Bytes& ip);
  explicit socket_address(const platform::Ipv6Bytes& ip);
  explicit socket_address(const platform::Endpoint& endpoint);

  /// 0.0.0.0:0 when the system cannot tell.
  static socket_address local_address_of(platform::SocketHandle socket);

  /// For display: the IPv4 text of an IPv4-mapped or 64:ff9b:: address. Logs an error for an invalid address.
  std::string ip() const;
  const std::string& raw_ip() const { return ip_; }
  uint16_t port_host_order() const { return storage_.port; }
  /// "1.2.3.4:80" or "[::1]:80".
  const std::string& url_text() const { return url_; }

  const platform::Endpoint& native_address() const { return storage_; }
  platform::AddressFamily family() const { return storage_.family; }
  /// The size of the system's record for this family.
  size_t sockaddr_length() const;
  bool is_valid() const { return family() != platform::AddressFamily::kNone; }

  /// False for 0.0.0.0, 255.255.255.255 and, unless allowed, 127.0.0.1 and port 0, also in their IPv4-mapped forms.
  /// Every other IPv6 address is usable.
  bool is_usable_server_address(bool allow_loopback = false, bool ignore_port = false) const;

  /// Makes this the address under which it is reached from an IPv6-only network: under the network's NAT64 prefix, or
  /// else the well-known one. Blocks for up to 2000 ms, as do the three below.
  socket_address& to_nat64();
  socket_address& to_nat64_if(bool nat64) { return nat64 ? to_nat64() : *this; }
  /// Puts the last four bytes of an IPv6 address under the network's current NAT64 prefix.
  void address_fix();
  /// The work of `address_fix`; true when the address was replaced.
  bool fix_current_nat64_addr();

  bool operator==(const socket_address& other) const { return storage_ == other.storage_; }

 private:
  void build_texts(const platform::Endpoint& endpoint);

  platform::Endpoint storage_;
  std::string ip_;
  std::string url_;
};

}  // namespace norq
