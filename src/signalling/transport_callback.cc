#include "signalling/transport_callback.h"

#include <array>
#include <utility>

#include "signalling/packet_hooks.h"

namespace norq::signalling {
namespace {

const char* statusName(int status) {
  constexpr std::array kNames = {"NetworkUnavailable", "GateWayFailed", "ServerFailed",
                                 "Connecting",         "Connected",     "ServerDown"};
  return status >= 0 && status < std::ssize(kNames) ? kNames[static_cast<size_t>(status)] : "UnknowError";
}

/// A server that refuses a request may send the head alone.
bool isRefusal(std::string_view packet) {
  vantry::protocol::base::ApResponseBase head;
  return base::ProtoUtils::deserialize(packet.data(), packet.size(), head) && head.resultCode != 0;
}

}  // namespace

TransportCallback::TransportCallback(std::weak_ptr<APClient> client, AccountInfoImpl* accountInfo)
    : accountInfo_(accountInfo), client_(std::move(client)) {}

std::shared_ptr<APClient> TransportCallback::liveClient() const {
  std::shared_ptr<APClient> client = client_.lock();
  if (client && client->retired()) client.reset();
  return client;
}

std::vector<std::string> TransportCallback::OnNewDns(const std::string& host) {
  NORQ_LOG_DEBUG("%_ host: %_", NORQ_SITE.function, host);
  return {};
}

void TransportCallback::OnPush(uint64_t /*channelKey*/, uint32_t /*cmdid*/, uint32_t /*taskId*/, const AutoBuffer& body,
                               const AutoBuffer& /*extension*/) {
  if (const auto client = liveClient()) client->pushDataReady(body.DataAt(), body.Length());
}

bool TransportCallback::Req2Buf(uint32_t taskId, void* /*taskContext*/, AutoBuffer& out, AutoBuffer& /*extension*/,
                                int& errorCode, int /*channel*/) {
  // A retired client's requests are still written: the logout of `Service::destroy` is among them.
  const auto client = client_.lock();
  if (!client) return false;
  try {
    if (const auto task = client->findTask(taskId)) {
      out.WriteAndAdvance(task->context().serialize());
      out.MovePosition(0, AutoBuffer::kFromStart);
      return true;
    }
  } catch (const std::exception& error) {
    NORQ_LOG_WARN("serialize request failed, taskId=%_, %_", taskId, error.what());
  }
  errorCode = kErrEncode;
  return false;
}

int TransportCallback::Buf2Resp(uint32_t taskId, void* /*taskContext*/, const AutoBuffer& in,
                                const AutoBuffer& /*extension*/, int& errorCode, int /*channel*/) {
  const auto client = liveClient();
  if (!client) return transport::kTaskFailHandleNoError;
  const auto task = client->findTask(taskId);
  const std::string_view packet = in.View().substr(in.Position());
  if (task && (task->context().onResponse(packet.data(), packet.size()) || isRefusal(packet))) {
    return transport::kTaskFailHandleNoError;
  }
  errorCode = kErrDecode;
  return task ? transport::kTaskFailHandleFinal : transport::kTaskFailHandleNoError;
}

int TransportCallback::OnTaskEnd(uint32_t taskId, void* /*taskContext*/, int errorType, int errorCode) {
  if (const auto client = liveClient()) {
    client->post([ap = client.get(), taskId, errorType, errorCode] {
      ap->notifyTaskEnd(taskId, taskResult(errorType, errorCode));
    });
  } else {
    NORQ_LOG_WARN("client destoryed!");
  }
  return 0;
}

void TransportCallback::ReportConnectStatus(int status, int longLinkStatus) {
  NORQ_LOG_DEBUG("_status=%_, _longlink_status=%_ %_", status, longLinkStatus, statusName(longLinkStatus));
  if (const auto client = liveClient()) {
    client->post([ap = client.get(), longLinkStatus] { ap->onConnectStatusChanged(longLinkStatus); });
  }
}

bool TransportCallback::OnIdentifyResp(const AutoBuffer& response, const AutoBuffer& hash) {
  vantry::protocol::ap::CLoginApResp answer;
  // `GetIdentifyBuffer` leaves the hash empty, so that is the one to expect back.
  if (!liveClient() || hash.Length() != 0) return false;
  if (!base::ProtoUtils::deserialize(response.DataAt(), response.Length(), answer)) return false;
  setLonglinkHeartbeatInterval(heartbeatIntervalMs(answer.heartbeatInterval));
  accountInfo_->assign(answer.uid, answer.account, answer.extraText, accountInfo_->extraValue());
  return true;
}

void TransportCallback::RequestSync() { NORQ_LOG_DEBUG("%_", NORQ_SITE.function); }

}  // namespace norq::signalling
