// Splits a stream as the long link does, and reads every packet as every record. Each packet must give the same alone
// as with the rest of the stream behind it, and a record that was read must come back from its own bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

#include "base/proto_utils.h"
#include "protocol/ap_records.h"
#include "transport/link_packer_hooks.h"

namespace {

namespace ProtoUtils = norq::base::ProtoUtils;
using namespace vantry::protocol::ap;

auto Split(std::string_view stream) {
  uint32_t cmdid = 0;
  uint32_t taskid = 0;
  size_t length = 0;
  norq::AutoBuffer body;
  norq::AutoBuffer extension;
  const int result = norq::transport::longlink_unpack(stream, cmdid, taskid, length, body, extension, nullptr);
  return std::tuple(result, length, cmdid, taskid, std::string(body.View()));
}

template <class Record>
void Read(const std::string& packet) {
  Record record;
  if (!ProtoUtils::deserialize(packet.data(), packet.size(), record)) return;
  const std::string written = ProtoUtils::serialize(record, 0);
  Record again;
  if (!ProtoUtils::deserialize(written.data(), written.size(), again)) std::abort();
  if (ProtoUtils::serialize(again, 0) != written) std::abort();
}

template <class... Records>
void ReadAsEach(const std::string& packet) {
  (Read<Records>(packet), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  while (true) {
    const auto front = Split(stream);
    if (std::get<0>(front) != norq::transport::LONGLINK_UNPACK_OK) return 0;
    const size_t length = std::get<1>(front);
    if (length == 0 || length > stream.size()) std::abort();
    const std::string packet(stream.substr(0, length));
    if (Split(packet) != front) std::abort();
    ReadAsEach<CLoginApReq, CLoginApResp, CLogoutApResp, CServiceMsgApResp, SServiceMsgApReq, SGlobalUserKickNotice,
               SGlobalUserBanNotice, SLoginKickReq>(packet);
    stream.remove_prefix(length);
  }
}
