#pragma once

#include <cstdint>
#include <string>

namespace norq {

enum class ProxyType : int32_t { kNone = 0, kHttpTunnel = 1, kSocks5 = 2, kHttp = 3 };

struct ProxySettings {
  /// There is a name or an address, and a port, to connect to.
  bool HasAddress() const { return (!ip.empty() || !host.empty()) && port != 0; }

  ProxyType type = ProxyType::kNone;
  std::string host;
  std::string ip;
  uint16_t port = 0;
  std::string username;
  std::string password;
};

}  // namespace norq
