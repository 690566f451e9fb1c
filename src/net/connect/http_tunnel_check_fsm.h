#pragma once

#include <cstddef>

#include "net/connect/proxy_check_fsm.h"
#include "net/http/parser.h"

namespace norq {

/// An attempt through an HTTP proxy's CONNECT.
class ConnectHttpTunelCheckFSM : public ProxyCheckFSM {
 public:
  /// A refusal is kept for the log until it ends, so one that pours in within the allowance is ended by its size.
  static constexpr size_t kLongestReply = 256 * 1024;

  ConnectHttpTunelCheckFSM(const socket_address& destination, const socket_address& proxy, const std::string& user,
                           const std::string& password, int timeout_ms, int index, MComplexConnect* observer);

 private:
  void WriteProxyRequest(AutoBuffer& send_buf) override;
  void ReadProxyReply(std::string_view reply, size_t count) override;

  /// Fed with each arrival, so that a reply that comes in pieces is read once.
  http::Parser reply_parser_;
};

}  // namespace norq
