#pragma once

#include "net/connect/proxy_check_fsm.h"

namespace norq {

/// An attempt through an HTTP proxy's CONNECT.
class ConnectHttpTunelCheckFSM : public ProxyCheckFSM {
 public:
  /// An attempt times out only in a pass without bytes, so a reply that pours in must be ended by its size.
  static constexpr size_t kLongestReply = 256 * 1024;

  ConnectHttpTunelCheckFSM(const socket_address& destination, const socket_address& proxy, const std::string& user,
                           const std::string& password, int timeout_ms, int index, MComplexConnect* observer);

 private:
  void WriteProxyRequest(AutoBuffer& send_buf) override;
  void ReadProxyReply(std::string_view reply) override;
};

}  // namespace norq
