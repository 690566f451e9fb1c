#include "support/access_point.h"

#include <utility>

namespace norq::test {
namespace {

namespace ap = vantry::protocol::ap;
using base::ProtoUtils::serialize;

std::string AnswerLogin(const ap::CLoginApReq& login, const Credentials& credentials) {
  ap::CLoginApResp answer;
  answer.context = login.seq;
  if (credentials.Admit(login, answer)) {
    answer.extraText = AccessPoint::kExtraText;
    answer.uid = AccessPoint::kUid;
    answer.account = login.account;
    answer.heartbeatInterval = AccessPoint::kHeartbeatSeconds;
    answer.extraValue = AccessPoint::kExtraValue;
  }
  return serialize(answer, kAnswerUri);
}

std::string Echo(ap::CServiceMsgApReq message) {
  if (message.needResponse == 0) return "";
  ap::CServiceMsgApResp answer;
  answer.context = message.seq;
  answer.serviceId = message.serviceId;
  answer.uid = message.uid;
  answer.payload = std::move(message.payload);
  return serialize(answer, kAnswerUri);
}

template <class Notice>
Notice NoticeFor(uint64_t uid, std::string_view reason) {
  Notice notice;
  notice.uid = uid;
  notice.reason = reason;
  return notice;
}

}  // namespace

AccessPoint::AccessPoint(const Credentials& credentials, const std::string& ip, uint16_t port)
    : PacketServer(ip, port, [=](const Packet& packet) { return Answer(packet, credentials); }) {}

std::string AccessPoint::Answer(const Packet& packet, const Credentials& credentials) {
  switch (packet.uri) {
    case ap::CServiceMsgApReq::kUri:
      return Echo(packet.As<ap::CServiceMsgApReq>());
    case ap::CLoginApReq::kUri:
      return AnswerLogin(packet.As<ap::CLoginApReq>(), credentials);
    case ap::CPingApReq::kUri:
      return serialize(ap::CPingApReq(), ap::CPingApReq::kReplyUri);
    case ap::CLogoutApReq::kUri:
    case ap::CGlobalUserKickReq::kUri:
    case ap::CGlobalUserBanReq::kUri:
      return HeadOnly(packet, 0, "");
    default:
      return "";
  }
}

std::string AccessPoint::HeadOnly(const Packet& request, uint32_t code, std::string_view message) {
  vantry::protocol::base::ApResponseBase head;
  head.context = request.As<vantry::protocol::base::ApRequestBase>().seq;
  head.resultCode = code;
  head.message = message;
  return serialize(head, kAnswerUri);
}

std::string AccessPoint::Push(uint32_t service_id, std::string_view payload) {
  ap::SServiceMsgApReq push;
  push.serviceId = service_id;
  push.uid = kUid;
  push.payload = payload;
  return serialize(push, push.kUri);
}

std::string AccessPoint::LoginKick(uint64_t uid, std::string_view reason) {
  return serialize(NoticeFor<ap::SLoginKickReq>(uid, reason), ap::SLoginKickReq::kUri);
}

std::string AccessPoint::KickNotice(uint64_t uid, uint32_t value, std::string_view reason, std::string_view text) {
  auto notice = NoticeFor<ap::SGlobalUserKickNotice>(uid, reason);
  notice.value = value;
  notice.text = text;
  return serialize(notice, notice.kUri);
}

std::string AccessPoint::BanNotice(uint64_t uid, std::string_view reason, std::string_view text) {
  auto notice = NoticeFor<ap::SGlobalUserBanNotice>(uid, reason);
  notice.text = text;
  return serialize(notice, notice.kUri);
}

}  // namespace norq::test
