#include "net/connect/proxy_check_fsm.h"

#include <utility>

#include "log/log.h"
#include "runtime/tick.h"

namespace norq {

ProxyCheckFSM::ProxyCheckFSM(const socket_address& destination, const socket_address& proxy, std::string user,
                             std::string password, int timeout_ms, int index, MComplexConnect* observer)
    : ConnectCheckFSM(proxy, timeout_ms, index, observer),
      dest_(destination),
      user_(std::move(user)),
      password_(std::move(password)) {
  check_status_ = kToVerify;
}

void ProxyCheckFSM::_OnRequestSend(AutoBuffer& send_buf) {
  if (check_status_ == kVerifyingDestination) {
    RequestVerification(dest_);
  } else {
    WriteProxyRequest(send_buf);
  }
}

void ProxyCheckFSM::_OnRecv(AutoBuffer& recv_buf, size_t count) {
  // A check can fail while it writes, and bytes that arrive in the same pass must not revive it.
  if (check_status_ == kVerified || check_status_ == kCheckFailed) return;
  if (check_status_ == kVerifyingDestination) {
    JudgeVerification(dest_);
  } else {
    ReadProxyReply(recv_buf.View(), count);
  }
}

void ProxyCheckFSM::SendNext(CheckStatus status) {
  check_status_ = status;
  send_request_pending_ = true;
  m_recv_buf.SetRange(0, 0);
}

void ProxyCheckFSM::PathOpened(const socket_address& addr) {
  SendNext(NeedsVerification(addr) ? kVerifyingDestination : kVerified);
  check_end_ = CurrentTickMs();
}

void ProxyCheckFSM::AwaitRestOfReply() const { NORQ_LOG_INFO("proxy response continue:%_", m_recv_buf.Length()); }

}  // namespace norq
