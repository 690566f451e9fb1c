#include "signalling/ap_service_client.h"

#include <utility>

#include "runtime/thread.h"

namespace norq::signalling {
namespace {

namespace ap = vantry::protocol::ap;

void detach(SubServiceBase& service) {
  service.client = nullptr;
  service.onDetach();
}

/// The outcome function of a request whose answer is only a result.
auto passResultTo(APClient::ResultCallback callback) {
  return [callback = std::move(callback)](auto* /*task*/, auto* /*context*/, const base::Result& result) {
    if (callback) callback(result);
  };
}

}  // namespace

APServiceClient::APServiceClient(APClient& apClient, const AccountInfo* accountInfo)
    : accountInfo_(accountInfo), apClient_(apClient) {
  apClient.pushData.connect(this, &APServiceClient::onSerivcePush);
  forwardFrom<&Client::connectStatusChanged>(apClient.connectStatusChanged);
  forwardFrom<&Client::loginKicked>(apClient.loginKicked);
  forwardFrom<&Client::userKicked>(apClient.userKicked);
  forwardFrom<&Client::userBanned>(apClient.userBanned);
  forwardFrom<&Client::loggedIn>(apClient.loggedIn);
  forwardFrom<&Client::loggedOut>(apClient.loggedOut);
}

base::RequestTask* APServiceClient::send(uint32_t serviceId, std::shared_ptr<base::IRequestContext> request) {
  if (!request) return nullptr;
  const std::shared_ptr<APServiceClient> self = shared_from_this();
  const auto fill = [&](ap::CServiceMsgApReq& message, base::RequestOption& option) {
    message.serviceId = serviceId;
    message.uid = static_cast<uint64_t>(accountInfo_->uid());
    message.payload = request->serialize();
    if (!retired()) option = request->option();
    message.needResponse = option.sendOnly ? 0 : 1;
  };
  auto onEnd = [this, request](base::RequestTask* task, const MessageContext* context, const base::Result& result) {
    onMessageEnd(task, *context, result, request);
  };
  return apClient_.sendRequest<ap::CServiceMsgApReq, ap::CServiceMsgApResp>(fill, std::move(onEnd), self);
}

void APServiceClient::onMessageEnd(base::RequestTask* task, const MessageContext& context, const base::Result& result,
                                   const std::shared_ptr<base::IRequestContext>& request) {
  if (!result.succeeded()) return request->onTaskEnd(task, withServiceText(result));
  const ap::CServiceMsgApResp* answer = context.response();
  if (answer == nullptr) {
    NORQ_LOG_INFO("reponse null, taskId=%_, sendOnly = %_", task->taskId(), context.option().sendOnly);
    return request->onTaskEnd(task, result);
  }
  callInTurn(
      [&] { request->onResponse(answer->payload.data(), answer->payload.size()); },
      [request, ended = static_cast<ApTask*>(task)->shared_from_this()] { request->onTaskEnd(ended.get(), {}); });
}

void APServiceClient::globalUserBan(uint64_t uid, const std::string& reason, APClient::ResultCallback callback) {
  const auto fill = [&](ap::CGlobalUserBanReq& request, base::RequestOption& /*option*/) {
    request.uid = uid;
    request.reason = reason;
  };
  apClient_.sendRequest<ap::CGlobalUserBanReq, ap::CGlobalUserBanResp>(fill, passResultTo(std::move(callback)),
                                                                       weak_from_this());
}

void APServiceClient::globalUserKick(uint64_t uid, const std::string& reason, uint32_t value,
                                     APClient::ResultCallback callback) {
  const auto fill = [&](ap::CGlobalUserKickReq& request, base::RequestOption& /*option*/) {
    request.uid = uid;
    request.reason = reason;
    request.value = value;
  };
  apClient_.sendRequest<ap::CGlobalUserKickReq, ap::CGlobalUserKickResp>(fill, passResultTo(std::move(callback)),
                                                                         weak_from_this());
}

void APServiceClient::onSerivcePush(uint32_t uri, const char* data, size_t length) {
  if (uri != ap::SServiceMsgApReq::kUri) {
    NORQ_LOG_DEBUG("not my push data: %_", uri);
    return;
  }
  ap::SServiceMsgApReq message;
  if (!base::ProtoUtils::deserialize(data, length, message)) {
    NORQ_LOG_WARN("deserialize push data failed! uri=%_, size=%_", uri, length);
    return;
  }
  post([this, serviceId = message.serviceId, payload = std::move(message.payload)] {
    NORQ_LOG_DEBUG("push data for service %_", serviceId);
    servicePush(serviceId, payload);
  });
}

void APServiceClient::registerService(const std::weak_ptr<SubServiceBase>& service) {
  const std::shared_ptr<SubServiceBase> alive = service.lock();
  if (!alive || retired()) return;
  registry_[alive.get()] = service;
  alive->client = this;
  alive->onAttach();
}

void APServiceClient::unregisterService(const std::weak_ptr<SubServiceBase>& service) {
  const std::shared_ptr<SubServiceBase> alive = service.lock();
  if (!alive || retired()) return;
  registry_.erase(alive.get());
  detach(*alive);
}

void APServiceClient::shutDown() {
  retire();
  for (const auto& [address, service] : std::exchange(registry_, {})) {
    if (const std::shared_ptr<SubServiceBase> alive = service.lock()) RunGuarded([&] { detach(*alive); });
  }
  userBanned.disconnect_all();
  userKicked.disconnect_all();
  loginKicked.disconnect_all();
  servicePush.disconnect_all();
  loggedOut.disconnect_all();
  loggedIn.disconnect_all();
  connectStatusChanged.disconnect_all();
}

}  // namespace norq::signalling
