/*
 * Tests the protocol records against hand-written bytes. RoundTrip joins the pieces, reads a
 * record from them, writes it again and returns it, so one call covers both directions. The tests
 * then compare the fields, because two fields swapped in both directions would still give the same
 * bytes. Read alone serves the cases in which a record's tail is missing or broken.
 */
#include <string>

#include <gtest/gtest.h>

#include "protocol/ap_records.h"
#include "protocol/lbs_records.h"
#include "support/bytes.h"

namespace vantry::protocol {
namespace {

using norq::test::Bytes;

// appId 7 in four bytes, seq "12" after its two-byte length, and timestamp 9 in eight bytes.
constexpr char kRequestHead[] = "07000000 0200'12' 0900000000000000";
// context "12", extra 1 in eight bytes, resultCode 0x193, which is 403, in four, and message "no".
constexpr char kResponseHead[] = "0200'12' 0100000000000000 93010000 0200'no'";
// serviceId 5 in four bytes and uid 6 in eight.
constexpr char kServiceHead[] = "05000000 0600000000000000";

template <typename Record>
Record Read(const std::string& bytes) {
  Record record;
  core::Unpack unpack(bytes.data(), bytes.size());
  record.unmarshal(unpack);
  // Every byte must be consumed, so a field that unmarshal leaves out is noticed even without a
  // look at the fields.
  EXPECT_EQ(unpack.size(), 0);
  return record;
}

/// Reads the hand-written bytes, and checks that the record writes the same.
template <typename Record, typename... Pieces>
Record RoundTrip(Pieces... pieces) {
  // The empty string at the front lets the fold work without any pieces and then gives empty
  // input.
  const std::string bytes = (std::string() + ... + Bytes(pieces));
  auto record = Read<Record>(bytes);
  core::BlockBuffer buffer;
  core::Pack pack(buffer);
  record.marshal(pack);
  EXPECT_EQ(buffer.bytes(), bytes);
  return record;
}

TEST(RecordsTest, Heads) {
  const auto request = RoundTrip<ap::CLogoutApReq>(kRequestHead);
  EXPECT_EQ(std::tie(request.appId, request.seq, request.timestamp), std::tuple(7, "12", 9));
  const auto answer = RoundTrip<ap::CLogoutApResp>(kResponseHead);
  EXPECT_EQ(std::tie(answer.context, answer.extra, answer.resultCode, answer.message), std::tuple("12", 1, 403, "no"));
  // This record takes no bytes at all, not even the request head.
  RoundTrip<ap::CPingApReq>();
}

TEST(RecordsTest, Login) {
  // Seven one-letter strings come first, then two lists, each after a four-byte count: the single
  // value 8, and the single pair "nick" and "n".
  const auto login = RoundTrip<ap::CLoginApReq>(kRequestHead, "0100'k' 0100'p' 0100't' 0100'a' 0100'1' 0100'2' 0100's'",
                                                "01000000 08000000", "01000000 0400'nick' 0100'n'");
  // Joined in this order, the letters repeat the order on the wire, so two swapped fields would
  // change the word.
  EXPECT_EQ(login.appKey + login.platform + login.platformTag + login.account + login.loginText1 + login.loginText2 +
                login.signature,
            "kpta12s");
  EXPECT_EQ(login.values, std::vector<uint32_t>{8});
  EXPECT_EQ(std::tie(login.extras.at(0).key, login.extras.at(0).value), std::tuple("nick", "n"));

  // 2d000000 is 45, the heartbeat interval.
  const auto answer = RoundTrip<ap::CLoginApResp>(kResponseHead, "0100'x' 0200000000000000 0100'a' 2d000000 04000000");
  EXPECT_EQ(std::tie(answer.extraText, answer.uid, answer.account, answer.heartbeatInterval, answer.extraValue),
            std::tuple("x", 2, "a", 45, 4));
}

TEST(RecordsTest, ServiceMessages) {
  // The payload is a blob with a four-byte length. The 0 after it differs from the 1 that
  // needResponse has when the tail is missing.
  const auto request = RoundTrip<ap::CServiceMsgApReq>(kRequestHead, kServiceHead, "02000000'hi' 00000000");
  EXPECT_EQ(std::tie(request.serviceId, request.uid, request.payload, request.needResponse), std::tuple(5, 6, "hi", 0));
  const auto answer = RoundTrip<ap::CServiceMsgApResp>(kResponseHead, kServiceHead, "02000000'ho'");
  EXPECT_EQ(std::tie(answer.serviceId, answer.uid, answer.payload), std::tuple(5, 6, "ho"));
  // The tail of a push is eight bytes wide, that of the request above only four.
  const auto push = RoundTrip<ap::SServiceMsgApReq>(kRequestHead, kServiceHead, "02000000'ha' 0300000000000000");
  EXPECT_EQ(std::tie(push.payload, push.extra), std::tuple("ha", 3));
}

TEST(RecordsTest, KicksAndBans) {
  constexpr char kUser[] = "0200000000000000 0100'r'";
  const auto kick = RoundTrip<ap::CGlobalUserKickReq>(kRequestHead, kUser, "03000000");
  EXPECT_EQ(std::tie(kick.uid, kick.reason, kick.value), std::tuple(2, "r", 3));
  const auto ban = RoundTrip<ap::CGlobalUserBanReq>(kRequestHead, kUser);
  EXPECT_EQ(std::tie(ban.uid, ban.reason), std::tuple(2, "r"));
  const auto elsewhere = RoundTrip<ap::SLoginKickReq>(kRequestHead, kUser);
  EXPECT_EQ(std::tie(elsewhere.uid, elsewhere.reason), std::tuple(2, "r"));
  // In both notices a service head stands before the user part. Its eight-byte number is 6, so a
  // uid of 2 shows that the field comes from the user part.
  const auto kicked = RoundTrip<ap::SGlobalUserKickNotice>(kRequestHead, kServiceHead, kUser, "03000000 0100't'");
  EXPECT_EQ(std::tie(kicked.uid, kicked.reason, kicked.value, kicked.text), std::tuple(2, "r", 3, "t"));
  const auto banned = RoundTrip<ap::SGlobalUserBanNotice>(kRequestHead, kServiceHead, kUser, "0100't'");
  EXPECT_EQ(std::tie(banned.uid, banned.reason, banned.text), std::tuple(2, "r", "t"));
}

TEST(RecordsTest, Lbs) {
  const auto login = RoundTrip<aplbs::CLoginApLbsReq>(kRequestHead, "0100'k' 0100'p' 0100't' 0100's'");
  EXPECT_EQ(login.appKey + login.platform + login.platformTag + login.signature, "kpts");
  // After the count of two, each server has two one-byte attributes and an address.
  const auto answer = RoundTrip<aplbs::CLoginApLbsResp>(kResponseHead, "02000000 01 02 0100'a' 03 04 0100'b'");
  // The second entry comes out right only if the first was read at its full length.
  const aplbs::ServerInfo& second = answer.servers.at(1);
  EXPECT_EQ(std::tie(second.attr1, second.attr2, second.address), std::tuple(3, 4, "b"));
}

TEST(RecordsTest, AnOptionalTailIsAbsentOrWhole) {
  // Seven empty strings of two bytes each, with both lists left out.
  const std::string login = Bytes(kRequestHead) + Bytes("0000 0000 0000 0000 0000 0000 0000");
  EXPECT_TRUE(Read<ap::CLoginApReq>(login).values.empty());
  // The first list is present with a count of zero and the second is missing, so each of them may
  // be absent by itself.
  EXPECT_TRUE(Read<ap::CLoginApReq>(login + Bytes("00000000")).extras.empty());

  const std::string message = Bytes(kRequestHead) + Bytes(kServiceHead) + Bytes("00000000");
  // A missing needResponse reads as 1, while a missing extra in the push reads as 0.
  EXPECT_EQ(Read<ap::CServiceMsgApReq>(message).needResponse, 1);
  EXPECT_EQ(Read<ap::SServiceMsgApReq>(message).extra, 0);
  // One byte of the four-byte tail is an error and does not pass for a missing tail.
  EXPECT_THROW(Read<ap::CServiceMsgApReq>(message + Bytes("00")), core::UnpackError);

  EXPECT_TRUE(Read<aplbs::CLoginApLbsResp>(Bytes(kResponseHead)).servers.empty());
  // The four bytes after the huge count make one whole server with an empty address. Reading the
  // second then runs out of data, so the count alone must not decide how much memory is taken.
  EXPECT_THROW(Read<aplbs::CLoginApLbsResp>(Bytes(kResponseHead) + Bytes("ffffffff 0000 0000")), core::UnpackError);
}

}  // namespace
}  // namespace vantry::protocol
