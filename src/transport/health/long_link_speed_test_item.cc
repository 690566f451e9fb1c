#include "transport/health/long_link_speed_test_item.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "log/log.h"
#include "net/socket/socket_address.h"
#include "net/socket/socket_helpers.h"
#include "net/socket/socket_select.h"
#include "transport/link_packets.h"

namespace norq::transport {
namespace {

constexpr size_t kFirstReplyRoom = 1024;

constexpr uint32_t kOutOfBandCmdId = 72;
constexpr size_t kOutOfBandTypeOffset = 16;
constexpr size_t kOutOfBandTimeOffset = 20;

/// 0 when `bytes` is too short to hold the value.
uint32_t BigEndianAt(std::string_view bytes, size_t offset) {
  if (bytes.size() < offset + sizeof(uint32_t)) return 0;
  uint32_t value = 0;
  for (const char byte : bytes.substr(offset, sizeof(uint32_t))) value = value << 8 | static_cast<uint8_t>(byte);
  return value;
}

}  // namespace

LongLinkSpeedTestItem::LongLinkSpeedTestItem(std::string ip, uint16_t port) : ip_(std::move(ip)), port_(port) {
  PackHeartbeatRequest(req_ab_);
  req_ab_.MovePosition(0, AutoBuffer::kFromStart);

  if (!StartConnect()) state_ = kProbeFailed;
}

void LongLinkSpeedTestItem::HandleSetFD(SocketSelect& select) const {
  if (Finished()) {
    NORQ_ASSERT_FAILED("false");
    return;
  }
  if (state_ != kProbeAwaitingReply) select.WatchWrite(socket_.handle());
  select.WatchRead(socket_.handle());
}

void LongLinkSpeedTestItem::HandleFDISSet(const SocketSelect& select) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (Finished()) return;

  if (select.HasException(socket_.handle())) {
    NORQ_LOG_ERROR("the socket is error, error:%0", socket_error_text(select.TakeSocketError(socket_.handle())));
    state_ = kProbeFailed;
  } else if (select.IsWritable(socket_.handle())) {
    state_ = __HandleSpeedTestReq();
  } else if (select.IsReadable(socket_.handle())) {
    state_ = __HandleSpeedTestResp();
  }
}

bool LongLinkSpeedTestItem::StartConnect() {
  using platform::AddressFamily;
  const socket_address address(ip_, port_);
  int error = 0;
  socket_ = platform::Socket::OpenTcp(address.is_valid() ? address.family() : AddressFamily::kIPv4, error);
  if (!socket_) {
    NORQ_LOG_ERROR("socket create error, errno:%0", socket_error_text(error));
    return false;
  }

  error = socket_restrict_to_ipv6(socket_.handle(), false);
  if (error != 0) NORQ_LOG_WARN("set ipv6only failed. error %_", socket_error_text(error));
  if (socket_set_nobio(socket_.handle()) != 0) {
    NORQ_LOG_ERROR("nobio error");
    Close();
    return false;
  }

  // A connect that fails here shows in the first wait, like one that fails later.
  error = platform::Connect(socket_.handle(), address.native_address());
  if (error != 0 && error != platform::kSocketWouldBlock) NORQ_LOG_ERROR("connect fail");
  return true;
}

ProbeState LongLinkSpeedTestItem::__HandleSpeedTestReq() {
  const platform::Transfer sent = platform::Send(socket_.handle(), req_ab_.View().substr(req_ab_.Position()));
  if (sent.would_block()) return state_;
  if (sent.count <= 0) {
    NORQ_LOG_ERROR("writen send <= 0, errno:%0, nwrite:%1", socket_error_text(sent.error), sent.count);
    return kProbeFailed;
  }

  NORQ_LOG_DEBUG("send length:%0", sent.count);
  req_ab_.MovePosition(sent.count, AutoBuffer::kFromCurrent);
  return req_ab_.RemainingLength() > 0 ? kProbeSending : kProbeAwaitingReply;
}

ProbeState LongLinkSpeedTestItem::__HandleSpeedTestResp() {
  if (const size_t capacity = resp_ab_.Capacity(); capacity == resp_ab_.Position()) {
    resp_ab_.ExtendCapacity(capacity > 0 ? capacity : kFirstReplyRoom);
  }

  const size_t room = resp_ab_.Capacity() - resp_ab_.Position();
  const platform::Transfer received = platform::Receive(socket_.handle(), {resp_ab_.CurrentPtr(), room});
  if (received.would_block()) return state_;
  if (received.count <= 0) {
    NORQ_LOG_ERROR("recv nrecv <= 0, errno:%0, resp_ab_.Capacity():%1,resp_ab_.Pos():%2",
                   socket_error_text(received.error), resp_ab_.Capacity(), resp_ab_.Position());
    return kProbeFailed;
  }

  NORQ_LOG_DEBUG("recv length:%0", received.count);
  const size_t length = resp_ab_.Length() + received.bytes();
  resp_ab_.SetRange(length, length);
  return JudgeReply();
}

ProbeState LongLinkSpeedTestItem::JudgeReply() {
  const UnpackedPacket reply(resp_ab_.View(), nullptr);
  if (reply.result == LONGLINK_UNPACK_ERROR) {
    NORQ_LOG_ERROR("longlink_unpack false");
    return kProbeFailed;
  }
  if (reply.result == LONGLINK_UNPACK_NEED_MORE) {
    NORQ_LOG_DEBUG("not recv an package,continue recv, resp_ab_.Lenght():%0", resp_ab_.Length());
    return kProbeAwaitingReply;
  }
  if (reply.cmdid == kOutOfBandCmdId) {
    NORQ_LOG_WARN("out of band,nType:%0, nTime:%1", BigEndianAt(reply.body.View(), kOutOfBandTypeOffset),
                  BigEndianAt(reply.body.View(), kOutOfBandTimeOffset));
    resp_ab_.Reset();
    return kProbeOutOfBand;
  }
  if (longlink_is_heartbeat_resp(kNoopTaskId, reply.cmdid, reply.taskid, reply.body, reply.extension))
    return kProbeSucceeded;
  NORQ_ASSERT_FAILED("false");
  return kProbeFailed;
}

}  // namespace norq::transport
