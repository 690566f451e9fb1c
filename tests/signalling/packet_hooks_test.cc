#include "signalling/packet_hooks.h"

#include <string>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "transport/link_packer_hooks.h"
#include "transport/task_record.h"

namespace norq::transport {
namespace {

using test::Bytes;

const AutoBuffer& kNothing = AutoBuffer::Empty();

struct Split {
  int result = 0;
  size_t length = 0;
  uint32_t cmdid = 0;
  uint32_t taskid = 0;
  std::string body;

  bool operator==(const Split&) const = default;
};

Split Unpack(std::string_view received) {
  Split split;
  AutoBuffer body;
  AutoBuffer extension;
  split.result = longlink_unpack(received, split.cmdid, split.taskid, split.length, body, extension, nullptr);
  split.body = body.View();
  return split;
}

TEST(PacketHooksTest, APacketReadsTheSameWhateverFollowsAndNotBeforeItIsWhole) {
  const struct {
    const char* bytes;
    uint32_t cmdid;
    uint32_t taskid;
    bool push;
  } cases[] = {
      {"1c000000 030d0000 c800  0200'17' 0000000000000000 00000000 0000", 3331, 17, false},
      {"1c000000 030d0000 0000  0200'ab' 0000000000000000 00000000 0000", 3331, 0, false},
      {"1b000000 030d0000 0000  0200'17' 0000000000000000 00000000 00", 3331, 0, false},
      {"1c000000 030e0000 0000  0200'17' 0000000000000000 00000000 0000", 3587, 0, true},
      {"0a000000 03100000 0000", 4099, 0, true},
      {"0a000000 03110000 0000", 4355, 0, true},
      {"0a000000 03160000 0000", 5635, 0, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.bytes);
    const std::string packet = Bytes(test.bytes);
    const Split expected{LONGLINK_UNPACK_OK, packet.size(), test.cmdid, test.taskid, packet};
    EXPECT_EQ(Unpack(packet), expected);
    EXPECT_EQ(Unpack(packet + std::string(40, '\0')), expected);
    EXPECT_EQ(longlink_is_push(test.cmdid, test.taskid, kNothing, kNothing), test.push);
    for (size_t cut = 0; cut < packet.size(); ++cut) {
      EXPECT_EQ(Unpack(packet.substr(0, cut)), Split{LONGLINK_UNPACK_NEED_MORE}) << cut;
    }
  }
}

TEST(PacketHooksTest, AnImpossibleLengthIsACorruptStream) {
  const std::pair<const char*, int> cases[] = {{"00000000", LONGLINK_UNPACK_ERROR},
                                               {"09000000", LONGLINK_UNPACK_ERROR},
                                               {"0a000040", LONGLINK_UNPACK_NEED_MORE},
                                               {"0b000040", LONGLINK_UNPACK_ERROR}};
  for (const auto& [length, result] : cases) EXPECT_EQ(Unpack(Bytes(length) + Bytes("03070000 0000")).result, result);
}

TEST(PacketHooksTest, AHeartbeatIsAHeaderAndItsReplyIsKnownByItsUri) {
  AutoBuffer body;
  AutoBuffer extension;
  AutoBuffer packed;
  longlink_heartbeat_body(body, extension);
  longlink_wrap_body(longlink_heartbeat_cmdid(), kNoopTaskId, body, extension, packed, nullptr);
  EXPECT_EQ(packed.View(), Bytes("0a000000 03060000 0000"));
  EXPECT_EQ(packed.Position(), 0);

  const Split reply = Unpack(Bytes("0a000000 03070000 0000"));
  EXPECT_EQ(reply, (Split{LONGLINK_UNPACK_OK, 10, 1539, 0, ""}));
  EXPECT_TRUE(longlink_is_heartbeat_resp(kNoopTaskId, reply.cmdid, reply.taskid, kNothing, kNothing));
  EXPECT_FALSE(longlink_is_heartbeat_resp(kNoopTaskId, 3331, kNoopTaskId, kNothing, kNothing));
}

TEST(PacketHooksTest, TheHeartbeatIntervalDoesNotOverflow) {
  EXPECT_EQ(signalling::heartbeatIntervalMs(0), 0);
  EXPECT_EQ(signalling::heartbeatIntervalMs(2'147'483), 2'147'483'000);
  EXPECT_EQ(signalling::heartbeatIntervalMs(4'294'968), INT32_MAX);
}

TEST(PacketHooksTest, ATaskAddsHttpFieldsButOverridesNone) {
  AutoBuffer out;
  shortlink_build_request("/cgi", {{"content-type", "text/plain"}, {"Host", "ap.test"}}, AutoBuffer::CopyOf("body"),
                          kNothing, out, nullptr);
  EXPECT_EQ(out.View(),
            "POST /cgi HTTP/1.1\r\nAccept: */*\r\nCache-Control: no-cache\r\nConnection: close\r\nContent-Length: 4\r\n"
            "Content-Type: application/octet-stream\r\nHost: ap.test\r\nUser-Agent: norq\r\n\r\nbody");
}

}  // namespace
}  // namespace norq::transport
