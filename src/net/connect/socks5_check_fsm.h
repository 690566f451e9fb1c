#pragma once

#include "net/connect/proxy_check_fsm.h"

namespace norq {

/// An attempt through a SOCKS5 proxy (RFC 1928), with the credentials of RFC 1929. It reaches IPv4 destinations only.
class ConnectSocks5CheckFSM : public ProxyCheckFSM {
 public:
  ConnectSocks5CheckFSM(const socket_address& destination, const socket_address& proxy, const std::string& user,
                        const std::string& password, int timeout_ms, int index, MComplexConnect* observer);

 private:
  void WriteProxyRequest(AutoBuffer& send_buf) override;
  void ReadProxyReply(std::string_view reply, size_t count) override;

  // Each gives the status that follows.
  CheckStatus WriteGreeting(AutoBuffer& send_buf) const;
  CheckStatus WriteCredentials(AutoBuffer& send_buf) const;
  CheckStatus WriteConnect(AutoBuffer& send_buf) const;

  // Each judges a complete reply by its first two bytes.
  void ReadMethodReply(uint8_t version, uint8_t method);
  void ReadCredentialsReply(uint8_t version, uint8_t result);
  void ReadConnectReply(uint8_t version, uint8_t result);
};

}  // namespace norq
