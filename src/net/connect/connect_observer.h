#pragma once

#include "net/socket/socket_address.h"
#include "platform/socket.h"
#include "runtime/auto_buffer.h"

namespace norq {

/// Follows the attempts of a `ComplexConnect`, on the thread that connects. `index` is the attempt's place in the list.
///
/// Through a proxy `addr` is the proxy's address, except in `OnVerifyRequest` and `OnVerifyRecv`.
class MComplexConnect {
 public:
  virtual ~MComplexConnect() = default;

  /// The attempt begins; its socket does not exist yet.
  virtual void OnSocketCreated(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/) {}
  /// The connect was issued without an error.
  virtual void OnConnectStarted(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/) {}
  /// A connect that was issued has succeeded (`error` is 0) or failed.
  virtual void OnConnected(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/,
                           int /*error*/, int /*rtt_ms*/) {}

  /// Whether the connection must prove itself by an exchange before it may win.
  virtual bool OnNeedVerify(int /*index*/, const socket_address& /*addr*/) { return false; }
  /// Writes the request of that exchange. False fails the attempt.
  virtual bool OnVerifyRequest(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/,
                               AutoBuffer& /*send_buf*/) {
    return false;
  }
  /// Judges the first bytes that arrive. False fails the attempt.
  virtual bool OnVerifyRecv(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/,
                            const AutoBuffer& /*recv_buf*/) {
    return false;
  }
  /// The verification, or the proxy's handshake, ran out of time `elapsed_ms` after the connect.
  virtual void OnVerifyTimedOut(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/,
                                int /*elapsed_ms*/) {}

  /// The attempt has failed or won. `check_rtt` counts from its own start, `total_cost_ms` from that of the race.
  virtual void OnAttemptFinished(int /*index*/, const socket_address& /*addr*/, platform::SocketHandle /*sock*/,
                                 int /*error*/, int /*conn_rtt*/, int /*check_rtt*/, int /*total_cost_ms*/) {}
};

}  // namespace norq
