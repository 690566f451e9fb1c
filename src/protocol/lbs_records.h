#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/base_records.h"

/// \file
/// The records of the exchange with the load-balancing server (LBS).

namespace vantry::protocol::aplbs {

/// The port of the LBS host.
inline constexpr uint16_t kLbsPort = 10100;

struct CLoginApLbsReq : core::Record<CLoginApLbsReq, base::ApRequestBase> {
  static constexpr uint32_t kUri = 514;

  std::string appKey;
  std::string platform;
  std::string platformTag;
  std::string signature;

  static void fields(auto& self, auto& wire) { wire(self.appKey, self.platform, self.platformTag, self.signature); }
};

struct ServerInfo : core::Record<ServerInfo> {
  uint8_t attr1 = 0;
  uint8_t attr2 = 0;
  std::string address;  ///< "tcp://host:port"

  static void fields(auto& self, auto& wire) { wire(self.attr1, self.attr2, self.address); }
};

struct CLoginApLbsResp : core::Record<CLoginApLbsResp, base::ApResponseBase> {
  std::vector<ServerInfo> servers;

  static void fields(auto& self, auto& wire) { wire.optional(self.servers); }
};

}  // namespace vantry::protocol::aplbs
