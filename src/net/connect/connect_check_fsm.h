#pragma once

#include <cstdint>

#include "net/connect/connect_observer.h"
#include "net/connect/tcp_client_fsm.h"

namespace norq {

/// One attempt of a racing connect: a connection with the race's time-outs and the observer's verification.
class ConnectCheckFSM : public TcpClientFSM {
 public:
  /// The numbers appear in the log. Only the attempts through a proxy use 1 to 8.
  enum CheckStatus {
    kToVerify = 0,
    kProxyRequestDue = 1,
    kTunnelReplyAwaited = 2,
    kSocksMethodAwaited = 3,
    kSocksCredentialsDue = 4,
    kSocksCredentialsReplyAwaited = 5,
    kSocksConnectDue = 6,
    kSocksConnectReplyAwaited = 7,
    kVerifyingDestination = 8,
    kVerified = 9,
    kCheckFailed = 10,
  };

  /// `observer` may be null.
  ConnectCheckFSM(const socket_address& addr, int timeout_ms, int index, MComplexConnect* observer);

  bool HasWon() const { return CurrentStatus() == EReadWrite && check_status_ == kVerified; }
  bool HasFailed() const { return CurrentStatus() == EClosed || check_status_ == kCheckFailed; }
  /// From the start of the connect until the check last advanced or the attempt closed.
  int CheckRtt() const { return static_cast<int>(check_end_ - connect_start_); }

 protected:
  int ConnectTimeLeft() const override;
  int ReadWriteTimeLeft() const override;
  int ConnectAllowance() const override { return timeout_; }
  int ReadWriteAllowance() const override;

  void _OnStarting() override;
  void _OnConnectIssued() override;
  void _OnEstablished(int rtt_ms) override;
  void _OnRecv(AutoBuffer& recv_buf, size_t count) override;
  void _OnSent(AutoBuffer& /*send_buf*/, size_t /*count*/) override {}
  void _OnClosed(ConnState last_status, int error, bool remote_close) override;

  /// The connection stands and the check is not over.
  virtual void BeginCheck() { RequestVerification(remote_); }

  bool NeedsVerification(const socket_address& addr) const { return observer_.OnNeedVerify(index_, addr); }
  void RequestVerification(const socket_address& addr);
  void JudgeVerification(const socket_address& addr);

  CheckStatus check_status_ = kToVerify;
  uint64_t check_end_ = 0;

 private:
  const int timeout_;
  const int index_;
  MComplexConnect no_observer_;
  MComplexConnect& observer_;
};

}  // namespace norq
