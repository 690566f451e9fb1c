#include "signalling/packet_hooks.h"

#include <algorithm>
#include <limits>

#include "base/proto_utils.h"
#include "base/request_head.h"
#include "net/http/message_composer.h"
#include "protocol/ap_records.h"
#include "transport/link_packer_hooks.h"
#include "transport/task_record.h"

namespace norq::signalling {
namespace {

namespace ap = vantry::protocol::ap;
namespace ProtoUtils = base::ProtoUtils;

constexpr uint32_t kKeeperCmdId = 243;

bool isPushUri(uint32_t uri) {
  return uri == ap::SServiceMsgApReq::kUri || uri == ap::SGlobalUserKickNotice::kUri ||
         uri == ap::SGlobalUserBanNotice::kUri || uri == ap::SLoginKickReq::kUri;
}

/// 0, on which the transport drops the packet, when it is too short for a response head.
uint32_t answeredTaskId(std::string_view packet) {
  vantry::protocol::base::ApResponseBase head;
  return ProtoUtils::deserialize(packet.data(), packet.size(), head) ? base::taskIdOf(head.context) : 0;
}

/// A request's bytes are a complete packet already.
void wrapBody(uint32_t /*cmdid*/, uint32_t /*taskid*/, const AutoBuffer& body, const AutoBuffer& /*extension*/,
              AutoBuffer& packed, transport::longlink_tracker* /*tracker*/) {
  if (body.Length() == 0) return;
  packed.WriteAndAdvance(body);
  packed.MovePosition(0, AutoBuffer::kFromStart);
}

int unpack(std::string_view received, uint32_t& cmdid, uint32_t& taskid, size_t& packageLength, AutoBuffer& body,
           AutoBuffer& /*extension*/, transport::longlink_tracker* /*tracker*/) {
  if (received.size() < ProtoUtils::kHeaderBytes) return transport::LONGLINK_UNPACK_NEED_MORE;
  const ProtoUtils::Header header = ProtoUtils::deserializeHeader(received.data(), received.size());
  if (!ProtoUtils::isPacketLength(header.length)) return transport::LONGLINK_UNPACK_ERROR;
  if (header.length > received.size()) return transport::LONGLINK_UNPACK_NEED_MORE;

  packageLength = header.length;
  if (header.uri == ap::CPingApReq::kReplyUri) {
    cmdid = ap::CPingApReq::kUri;
    return transport::LONGLINK_UNPACK_OK;
  }
  const std::string_view packet = received.substr(0, header.length);
  cmdid = header.uri;
  taskid = isPushUri(header.uri) ? 0 : answeredTaskId(packet);
  body = AutoBuffer::CopyOf(packet);
  return transport::LONGLINK_UNPACK_OK;
}

bool isHeartbeatResp(uint32_t expectedTaskId, uint32_t cmdid, uint32_t /*taskid*/, const AutoBuffer& /*body*/,
                     const AutoBuffer& /*extension*/) {
  return expectedTaskId == transport::kNoopTaskId && cmdid == ap::CPingApReq::kUri;
}

void heartbeatBody(AutoBuffer& body, AutoBuffer& /*extension*/) {
  body.WriteAndAdvance(ProtoUtils::serialize(ap::CPingApReq(), ap::CPingApReq::kUri));
}

bool isPush(uint32_t cmdid, uint32_t /*taskid*/, const AutoBuffer& /*body*/, const AutoBuffer& /*extension*/) {
  return isPushUri(cmdid);
}

bool isIdentifyResp(uint32_t identifyTaskId, uint32_t /*cmdid*/, uint32_t taskid, const AutoBuffer& /*body*/,
                    const AutoBuffer& /*extension*/) {
  return identifyTaskId == taskid && identifyTaskId != 0;
}

void buildHttpRequest(const std::string& url, const std::map<std::string, std::string>& headers, const AutoBuffer& body,
                      const AutoBuffer& /*extension*/, AutoBuffer& out, transport::shortlink_tracker* /*tracker*/) {
  http::MessageComposer composer;
  composer.RequestLineRef() = {.method = http::kPost, .url = url, .version = http::kHttp11};

  // The first value of a name stays, so a task cannot override the fixed fields.
  http::HeaderTable& fields = composer.HeaderTableRef();
  fields.Insert(http::HeaderTable::AcceptAnyField());
  fields.Insert(http::HeaderTable::UserAgentField());
  fields.Insert(http::HeaderTable::NoCacheField());
  fields.Insert(http::HeaderTable::OctetStreamTypeField());
  fields.Insert(http::HeaderTable::CloseConnectionField());
  fields.Insert(http::kContentLength, std::to_string(body.Length()));
  for (const auto& [name, value] : headers) fields.Insert(name, value);

  if (composer.WriteHead(out)) out.WriteAndAdvance(body);
}

}  // namespace

void setLonglinkHeartbeatInterval(uint32_t milliseconds) { transport::longlink_heartbeat_interval_ms = milliseconds; }

uint32_t heartbeatIntervalMs(uint32_t seconds) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{seconds} * 1000, std::numeric_limits<int>::max()));
}

}  // namespace norq::signalling

namespace norq::transport {

constinit const LinkPackerHooks link_packer_hooks = {
    .make_longlink_tracker = [] { return std::make_unique<longlink_tracker>(); },
    .longlink_wrap_body = signalling::wrapBody,
    .longlink_unpack = signalling::unpack,
    .longlink_heartbeat_cmdid = [] { return vantry::protocol::ap::CPingApReq::kUri; },
    .longlink_is_heartbeat_resp = signalling::isHeartbeatResp,
    .keeper_packet_cmdid = [] { return signalling::kKeeperCmdId; },
    .longlink_heartbeat_body = signalling::heartbeatBody,
    .longlink_take_heartbeat_resp = [](const AutoBuffer&, const AutoBuffer&) {},
    .longlink_fixed_heartbeat_interval = [] { return longlink_heartbeat_interval_ms.load(); },
    .longlink_verify_on_connect = [] { return false; },
    .longlink_is_push = signalling::isPush,
    .longlink_is_identify_resp = signalling::isIdentifyResp,
    .make_shortlink_tracker = [] { return std::make_unique<shortlink_tracker>(); },
    .shortlink_build_request = signalling::buildHttpRequest,
};

}  // namespace norq::transport
