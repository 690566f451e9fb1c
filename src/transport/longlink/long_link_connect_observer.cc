#include "transport/longlink/long_link_connect_observer.h"

#include "transport/link_packets.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/report_place.h"

namespace norq::transport {

using platform::SocketHandle;

void LongLinkConnectObserver::OnConnected(int index, const socket_address& addr, SocketHandle /*sock*/, int error,
                                          int /*rtt_ms*/) {
  if (error == 0) {
    if (!longlink_verify_on_connect()) Settle(index);
    return;
  }
  NORQ_LOG_WARN("index:%_, connnet fail host:%_, iptype:%_", index, candidates_[index].host, candidates_[index].source);
  Settle(index);
  ReportFailure(kPlaceCandidateFailed, error, addr);
}

bool LongLinkConnectObserver::OnNeedVerify(int /*index*/, const socket_address& /*addr*/) {
  return longlink_verify_on_connect();
}

bool LongLinkConnectObserver::OnVerifyRequest(int /*index*/, const socket_address& /*addr*/, SocketHandle /*sock*/,
                                              AutoBuffer& send_buf) {
  PackHeartbeatRequest(send_buf);
  return true;
}

bool LongLinkConnectObserver::OnVerifyRecv(int index, const socket_address& addr, SocketHandle sock,
                                           const AutoBuffer& recv_buf) {
  Settle(index);
  const UnpackedPacket reply(recv_buf.View(), nullptr);
  const auto describe = [&] {
    return FormatTypeSafe("index:%_, sock:%_, %_, ret:%_, cmdid:%_, taskid:%_, pack_len:%_, recv_len:%_", index, sock,
                          addr.url_text(), reply.result, reply.cmdid, reply.taskid, reply.length, recv_buf.Length());
  };
  if (reply.result != LONGLINK_UNPACK_OK) {
    NORQ_LOG_ERROR("0>ret, %_", describe());
    ReportFailure(kPlaceVerifyFailed, kErrVerifyFailed, addr);
    return false;
  }
  if (!longlink_is_heartbeat_resp(reply.taskid, reply.cmdid, reply.taskid, reply.body, reply.extension)) {
    NORQ_LOG_WARN("%_", describe());
  }
  return true;
}

void LongLinkConnectObserver::ReportFailure(int place, int error, const socket_address& addr) const {
  if (link_.OnNetworkReport) link_.OnNetworkReport(place, kEctTransport, error, addr.ip(), addr.port_host_order());
}

}  // namespace norq::transport
