/*
 * Pins down the bytes and rules that requests rely on: packet framing, the signature, the parsing
 * of task ids and the lifetime check before an outcome is delivered. The tests are independent of
 * each other and compare against literal packets, a digest and tables of cases.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/proto_utils.h"
#include "base/request_context.h"
#include "base/request_head.h"
#include "protocol/ap_records.h"
#include "support/bytes.h"

namespace norq::base {
namespace {

namespace ap = vantry::protocol::ap;
using test::Bytes;

TEST(ProtoUtilsTest, TheHeaderCarriesTheTotalLengthAndTheUri) {
  ap::CLogoutApReq logout;
  logout.appId = 7;
  logout.seq = "12";
  // The length is 10 bytes of header, 4 of `appId`, 2 + 2 of `seq` and 8 zero bytes: 26, or 0x1a.
  // The URI 1027 is 0x0403, and both are little-endian.
  EXPECT_EQ(ProtoUtils::serialize(logout, 1027), Bytes("1a000000 03040000 0000  07000000 0200'12' 0000000000000000"));
}

TEST(ProtoUtilsTest, ARecordIsReadFromItsOwnPacketOnly) {
  // The record ends at byte 16. A declared length of 17 with 17 bytes present leaves one to spare,
  // which is accepted; a declared 15 cuts the record short, a declared 17 exceeds the 16 bytes
  // present, and 9 is less than the header.
  const struct {
    const char* bytes;
    bool decodes;
  } cases[] = {
      {"10000000 01000000 c800  0100'k' 0100'v'", true},  {"11000000 01000000 0000  0100'k' 0100'v' ff", true},
      {"0f000000 01000000 0000  0100'k' 0100'v'", false}, {"11000000 01000000 0000  0100'k' 0100'v'", false},
      {"09000000 01000000 0000  0100'k' 0100'v'", false}, {"100000", false},
  };
  for (const auto& test : cases) {
    const std::string bytes = Bytes(test.bytes);
    vantry::protocol::base::KeyValueData record;
    EXPECT_EQ(ProtoUtils::deserialize(bytes.data(), bytes.size(), record), test.decodes) << test.bytes;
  }
}

TEST(RequestHeadTest, TheSignatureJoinsItsPartsWithNothingBetween) {
  ap::CLoginApReq login;
  login.seq = "5";
  login.timestamp = 42;
  login.appKey = "key";
  login.platform = platform();
  // Given a value to show that it does not enter the signed text.
  login.platformTag = "unsigned";
  // printf 542keylinuxsecret | sha256sum
  EXPECT_EQ(signatureOf(login, "secret"), "09384650D1553C3EB376993E9C4E65BD5C28F0E46D99CC65BACC15C7798CD9F4");
}

TEST(RequestHeadTest, TheTaskIdIsTheLeadingNumber) {
  // One plus sign may follow the blanks. 4294967313 is 2^32 + 17, so wrapping would give 17; the
  // result is clamped instead.
  const std::pair<const char*, uint32_t> cases[] = {
      {"17", 17},    {" \t12abc", 12}, {"abc", 0}, {"", 0},    {" ", 0}, {"-1", 0}, {"4294967313", UINT32_MAX},  //
      {" +017", 17}, {"+", 0},         {"+ 1", 0}, {"++1", 0},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(taskIdOf(text), id) << text;
}

TEST(RequestContextTest, TheOutcomeIsDroppedOnlyWhenAnOwnerHasDiedSince) {
  const auto endsWith = [](std::weak_ptr<void> owner, const std::function<void()>& meanwhile) {
    bool ended = false;
    const auto context = RequestContext<ap::CLogoutApReq, ap::CLogoutApResp>::create(
        [](auto&, auto&) {}, [&](auto*, auto*, auto&) { ended = true; }, std::move(owner));
    meanwhile();
    context->onTaskEnd(nullptr, {});
    return ended;
  };
  auto owner = std::make_shared<int>();
  const std::weak_ptr<int> weak = owner;
  EXPECT_TRUE(endsWith(weak, [] {}));
  EXPECT_FALSE(endsWith(weak, [&] { owner.reset(); }));
  // The owner was already dead when this context was created, which does not suppress the outcome.
  EXPECT_TRUE(endsWith(weak, [] {}));
}

}  // namespace
}  // namespace norq::base
