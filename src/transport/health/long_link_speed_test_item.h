#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "runtime/auto_buffer.h"

namespace norq {
class SocketSelect;
}  // namespace norq

namespace norq::transport {

enum ProbeState : int {
  kProbeConnecting = 0,
  kProbeSending = 1,  ///< Part of the request is out.
  kProbeAwaitingReply = 2,
  kProbeOutOfBand = 3,  ///< The server sent a notice in place of the reply. The next step fails the probe.
  kProbeSucceeded = 4,
  kProbeFailed = 5,
};

/// Probes one address with the long link's heartbeat, on a connection of its own. It never waits: its owner does, with
/// `HandleSetFD` before each select and `HandleFDISSet` after it, until `Finished`.
class LongLinkSpeedTestItem {
 public:
  /// Starts the connect. Without a socket the probe has failed at once.
  LongLinkSpeedTestItem(std::string ip, uint16_t port);

  void HandleSetFD(SocketSelect& select) const;
  void HandleFDISSet(const SocketSelect& select);

  ProbeState State() const { return state_; }
  bool Finished() const { return state_ == kProbeSucceeded || state_ == kProbeFailed; }
  const std::string& Ip() const { return ip_; }
  void Close() { socket_.Close(); }

 private:
  bool StartConnect();
  ProbeState __HandleSpeedTestReq();
  ProbeState __HandleSpeedTestResp();
  ProbeState JudgeReply();

  const std::string ip_;
  const uint16_t port_;
  platform::Socket socket_;
  ProbeState state_ = kProbeConnecting;
  AutoBuffer req_ab_;  ///< Its position is the next byte to send.
  AutoBuffer resp_ab_;
};

}  // namespace norq::transport
