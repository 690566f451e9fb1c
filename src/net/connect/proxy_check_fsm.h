#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/connect/connect_check_fsm.h"

namespace norq {

/// An attempt that connects to a proxy, has it open the way to the destination, and then verifies the destination. The
/// whole exchange runs within the allowance of the read/write phase. A subclass speaks the proxy's protocol.
class ProxyCheckFSM : public ConnectCheckFSM {
 public:
  ProxyCheckFSM(const socket_address& destination, const socket_address& proxy, std::string user, std::string password,
                int timeout_ms, int index, MComplexConnect* observer);

 protected:
  void BeginCheck() final { SendNext(kProxyRequestDue); }
  void _OnRequestSend(AutoBuffer& send_buf) final;
  void _OnRecv(AutoBuffer& recv_buf, size_t count) final;

  /// Writes the request that the status calls for, and moves the status on.
  virtual void WriteProxyRequest(AutoBuffer& send_buf) = 0;
  /// `reply` is all that has arrived since the latest request, and its last `count` bytes have just come.
  virtual void ReadProxyReply(std::string_view reply, size_t count) = 0;

  bool HasCredentials() const { return !user_.empty() && !password_.empty(); }
  /// Is done with the reply, and asks for the request of `status` to be written.
  void SendNext(CheckStatus status);
  /// The proxy has reached the destination. The observer is asked about `addr` whether a verification follows.
  void PathOpened(const socket_address& addr);
  void AwaitRestOfReply() const;

  const socket_address dest_;
  const std::string user_;
  const std::string password_;
};

}  // namespace norq
