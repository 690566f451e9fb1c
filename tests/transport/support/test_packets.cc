#include "transport/support/test_packets.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "net/http/message_composer.h"
#include "transport/task_record.h"

namespace norq::test {
namespace {

using Numbers = std::array<uint32_t, 3>;

Numbers HeaderNumbers(std::string_view header) {
  Numbers numbers{};
  std::memcpy(numbers.data(), header.data(), sizeof numbers);
  return numbers;
}

void WrapBody(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body, const AutoBuffer&, AutoBuffer& packed,
              transport::longlink_tracker*) {
  packed.WriteAndAdvance(Encode({cmdid, taskid, std::string(body.View())}));
}

int Unpack(std::string_view received, uint32_t& cmdid, uint32_t& taskid, size_t& package_length, AutoBuffer& body,
           AutoBuffer&, transport::longlink_tracker*) {
  constexpr size_t kLongestPacket = 64 << 20;
  if (received.size() < kPacketHeaderSize) return transport::LONGLINK_UNPACK_NEED_MORE;
  const size_t length = AnnouncedLength(received);
  const Packet head = Decode(received.substr(0, kPacketHeaderSize));
  if (length < kPacketHeaderSize || length > kLongestPacket || head.mark == PacketMark::kGarbage) {
    return transport::LONGLINK_UNPACK_ERROR;
  }
  cmdid = head.cmdid;
  taskid = head.taskid;
  package_length = head.mark == PacketMark::kZeroLength ? 0 : length;
  if (received.size() < length) return transport::LONGLINK_UNPACK_NEED_MORE;
  body = AutoBuffer::CopyOf(received.substr(kPacketHeaderSize, length - kPacketHeaderSize));
  return head.mark == PacketMark::kPiece ? transport::LONGLINK_UNPACK_STREAM_PACKAGE : transport::LONGLINK_UNPACK_OK;
}

void BuildHttpRequest(const std::string& url, const std::map<std::string, std::string>& headers, const AutoBuffer& body,
                      const AutoBuffer&, AutoBuffer& out, transport::shortlink_tracker*) {
  http::MessageComposer request;
  request.RequestLineRef() = {http::kPost, url, http::kHttp11};
  request.HeaderTableRef().Insert(http::HeaderTable::CloseConnectionField());
  request.HeaderTableRef().Insert(http::kContentLength, std::to_string(body.Length()));
  for (const auto& [name, value] : headers) request.HeaderTableRef().Insert(name, value);
  if (request.WriteHead(out)) out.WriteAndAdvance(body);
}

class SettingsResetter : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    transport::longlink_heartbeat_interval_ms = transport::kInitialHeartbeatIntervalMs;
    verify_on_connect = false;
    heartbeat_replies_taken = 0;
  }
};

[[maybe_unused]] const bool resetter_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SettingsResetter);
  return true;
}();

}  // namespace

std::ostream& operator<<(std::ostream& out, const Packet& packet) {
  return out << "{cmdid " << packet.cmdid << ", taskid " << packet.taskid << ", \"" << packet.body << "\"}";
}

std::string Encode(const Packet& packet) {
  const Numbers numbers = {static_cast<uint32_t>(kPacketHeaderSize + packet.body.size()), packet.cmdid, packet.taskid};
  std::string bytes(reinterpret_cast<const char*>(numbers.data()), sizeof numbers);
  bytes += static_cast<char>(packet.mark);
  return bytes += packet.body;
}

size_t AnnouncedLength(std::string_view header) { return HeaderNumbers(header)[0]; }

Packet Decode(std::string_view bytes) {
  const auto mark = static_cast<PacketMark>(bytes.at(kPacketHeaderSize - 1));
  const auto [length, cmdid, taskid] = HeaderNumbers(bytes);
  return {cmdid, taskid, std::string(bytes.substr(kPacketHeaderSize, length - kPacketHeaderSize)), mark};
}

}  // namespace norq::test

constinit const norq::transport::LinkPackerHooks norq::transport::link_packer_hooks = {
    .make_longlink_tracker = [] { return std::make_unique<longlink_tracker>(); },
    .longlink_wrap_body = test::WrapBody,
    .longlink_unpack = test::Unpack,
    .longlink_heartbeat_cmdid = [] { return test::kHeartbeatCmdId; },
    .longlink_is_heartbeat_resp =
        [](uint32_t expected_taskid, uint32_t cmdid, uint32_t, const AutoBuffer&, const AutoBuffer&) {
          return expected_taskid == kNoopTaskId && cmdid == test::kHeartbeatCmdId;
        },
    .keeper_packet_cmdid = [] { return test::kKeeperCmdId; },
    .longlink_heartbeat_body = [](AutoBuffer& body, AutoBuffer&) { body.WriteAndAdvance("ping"); },
    .longlink_take_heartbeat_resp = [](const AutoBuffer&, const AutoBuffer&) { ++test::heartbeat_replies_taken; },
    .longlink_fixed_heartbeat_interval = [] { return longlink_heartbeat_interval_ms.load(); },
    .longlink_verify_on_connect = [] { return test::verify_on_connect.load(); },
    .longlink_is_push = [](uint32_t cmdid, uint32_t, const AutoBuffer&,
                           const AutoBuffer&) { return cmdid == test::kPushCmdId; },
    .longlink_is_identify_resp =
        [](uint32_t identify_taskid, uint32_t, uint32_t taskid, const AutoBuffer&, const AutoBuffer&) {
          return identify_taskid != kInvalidTaskId && identify_taskid == taskid;
        },
    .make_shortlink_tracker = [] { return std::make_unique<shortlink_tracker>(); },
    .shortlink_build_request = test::BuildHttpRequest,
};
