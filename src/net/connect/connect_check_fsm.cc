/*
 * Adds deadlines and an optional verification to a TCP connect, and reports its progress to an
 * observer. The base class calls the hooks as the connection advances: once established, an
 * attempt either counts as verified already or starts its check, and received bytes then decide
 * it. The recorded start and end times feed the time limits and the reported durations.
 */
#include "net/connect/connect_check_fsm.h"

#include <algorithm>

#include "platform/socket_error.h"
#include "runtime/tick.h"

namespace norq {
namespace {

constexpr int kShortestCheckMs = 3000;
constexpr int64_t kRoundTripsPerCheck = 6;

int ElapsedMs(uint64_t start) {
  // Capped before the cast, so that a very long span cannot turn negative.
  return static_cast<int>(std::min<uint64_t>(TickSpanMs(start), TcpClientFSM::kNoLimit));
}

}  // namespace

ConnectCheckFSM::ConnectCheckFSM(const socket_address& addr, int timeout_ms, int index, MComplexConnect* observer)
    : TcpClientFSM(addr),
      timeout_(timeout_ms),
      index_(index),
      observer_(observer != nullptr ? *observer : no_observer_) {
  // Verified from the start, so that _OnEstablished begins no check.
  if (!NeedsVerification(addr)) check_status_ = kVerified;
}

int ConnectCheckFSM::ConnectTimeLeft() const { return ConnectAllowance() - ElapsedMs(connect_start_); }

int ConnectCheckFSM::ReadWriteTimeLeft() const { return ReadWriteAllowance() - ElapsedMs(connect_end_); }

int ConnectCheckFSM::ReadWriteAllowance() const {
  const int rtt = ConnectRtt();
  // A round trip of 1000 ms with a timeout of 10000 allows min(9000, 6000) = 6000 ms; one of 200
  // ms would allow 1200 and is raised to 3000. The product is computed in 64 bits so that it
  // cannot overflow.
  return std::max(static_cast<int>(std::min<int64_t>(timeout_ - rtt, kRoundTripsPerCheck * rtt)), kShortestCheckMs);
}

void ConnectCheckFSM::_OnStarting() { observer_.OnSocketCreated(index_, remote_, SocketHandle()); }

void ConnectCheckFSM::_OnConnectIssued() { observer_.OnConnectStarted(index_, remote_, SocketHandle()); }

void ConnectCheckFSM::_OnEstablished(int rtt_ms) {
  // Holds as the end time if no check follows; otherwise the verdict or the close overwrites it.
  check_end_ = CurrentTickMs();
  observer_.OnConnected(index_, remote_, SocketHandle(), 0, rtt_ms);
  if (check_status_ != kVerified) BeginCheck();
}

void ConnectCheckFSM::_OnRecv(AutoBuffer& /*recv_buf*/, size_t /*count*/) {
  if (check_status_ != kVerified) JudgeVerification(remote_);
}

void ConnectCheckFSM::_OnClosed(ConnState last_status, int error, bool remote_close) {
  check_end_ = CurrentTickMs();
  // A close by the remote side records the end time but sends the observer no notice from here.
  if (remote_close) return;
  if (last_status == EConnecting) {
    observer_.OnConnected(index_, remote_, SocketHandle(), error, ElapsedMs(connect_start_));
  } else if (last_status == EReadWrite && error == platform::kSocketTimedOut) {
    observer_.OnVerifyTimedOut(index_, remote_, SocketHandle(), ElapsedMs(connect_end_));
  }
}

void ConnectCheckFSM::RequestVerification(const socket_address& addr) {
  if (!observer_.OnVerifyRequest(index_, addr, SocketHandle(), m_send_buf)) check_status_ = kCheckFailed;
}

void ConnectCheckFSM::JudgeVerification(const socket_address& addr) {
  // False from the observer means failure, not a request for more bytes.
  check_status_ = observer_.OnVerifyRecv(index_, addr, SocketHandle(), m_recv_buf) ? kVerified : kCheckFailed;
  check_end_ = CurrentTickMs();
}

}  // namespace norq
