/*
 * Tests the wire format in both directions and the growth of the buffer behind it. Pack appends to
 * a BlockBuffer, while Unpack pops from a byte range and its size() tells how much is left. Both
 * throw when something does not fit, and the tests then check which bytes are still there.
 */
#include "protocol/marshal.h"

#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "support/bytes.h"

namespace vantry::core {
namespace {

using norq::test::Bytes;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(MarshalTest, IntegersAreLittleEndianAndStringsCarryTheirLength) {
  // A varstr carries a two-byte length and a blob a four-byte one, so "abc" becomes 03 00 and its
  // three letters.
  const std::string wire = Bytes("f1 f2e1 f4e3d2c1 f8e7d6c5b4a39281 0000 0300'abc' 03000000'a'00'c'");
  BlockBuffer buffer;
  Pack(buffer)
      .push_uint8(0xf1)
      .push_uint16(0xe1f2)
      .push_uint32(0xc1d2e3f4)
      .push_uint64(0x8192a3b4c5d6e7f8)
      .push_varstr("")
      .push_varstr("abc")
      .push_blob({"a\0c", 3});
  EXPECT_EQ(buffer.bytes(), wire);

  Unpack unpack(wire.data(), wire.size());
  EXPECT_EQ(unpack.pop_uint8(), 0xf1);
  EXPECT_EQ(unpack.pop_uint16(), 0xe1f2);
  EXPECT_EQ(unpack.pop_uint32(), 0xc1d2e3f4);
  EXPECT_EQ(unpack.pop_uint64(), 0x8192a3b4c5d6e7f8);
  // Starts with text in it, to show that popping an empty string replaces the old value.
  std::string text = "old";
  unpack.pop_varstr(text);
  EXPECT_EQ(text, "");
  unpack.pop_varstr(text);
  EXPECT_EQ(text, "abc");
  unpack.pop_blob(text);
  // The explicit length keeps the zero byte, at which a plain C string would end.
  EXPECT_EQ(text, std::string("a\0c", 3));
  EXPECT_EQ(unpack.size(), 0);
}

TEST(MarshalTest, AShortReadThrowsAndLeavesItsBytes) {
  std::string text;
  // A short integer consumes nothing. For the strings, the length is already consumed when the
  // text proves too short: 0a00 announces ten bytes, four follow, and those four are left.
  const struct {
    const char* input;
    std::function<void(Unpack&)> read;
    const char* error;
    size_t left;
  } cases[] = {
      {"", &Unpack::pop_uint8, "pop_uint8: not enough data", 0},
      {"01", &Unpack::pop_uint16, "pop_uint16: not enough data", 1},
      {"010203", &Unpack::pop_uint32, "pop_uint32: not enough data", 3},
      {"01020304050607", &Unpack::pop_uint64, "pop_uint64: not enough data", 7},
      {"0a00'abcd'", [&](Unpack& unpack) { unpack.pop_varstr(text); }, "pop_fetch_ptr: not enough data", 4},
      {"ffffffff'ab'", [&](Unpack& unpack) { unpack.pop_blob(text); }, "pop_fetch_ptr: not enough data", 2},
  };
  for (const auto& test : cases) {
    const std::string input = Bytes(test.input);
    Unpack unpack(input.data(), input.size());
    EXPECT_THAT([&] { test.read(unpack); }, ThrowsMessage<UnpackError>(StrEq(test.error)));
    EXPECT_EQ(unpack.size(), test.left) << test.input;
  }
}

TEST(MarshalTest, WhatDoesNotFitIsRefusedWhole) {
  BlockBuffer buffer;
  Pack pack(buffer);
  // 65535 is the largest length that fits the two-byte prefix.
  pack.push_varstr(std::string(65535, 'x'));
  EXPECT_THAT([&] { pack.push_varstr(std::string(65536, 'x')); },
              ThrowsMessage<PackError>(StrEq("push_varstr: varstr too big")));
  // The buffer holds 65537 bytes, so the first length is one too many. With SIZE_MAX a plain sum
  // would wrap around to 65536 and seem to fit.
  for (const size_t length : {BlockBuffer::kMaxBytes - 65536, SIZE_MAX}) {
    EXPECT_THAT([&] { pack.append("", length); }, ThrowsMessage<PackError>(StrEq("append buffer overflow")));
  }
  // Two bytes of length and 65535 of text: the refused calls added nothing, not even a prefix.
  EXPECT_EQ(buffer.bytes().size(), 65537);
}

TEST(BlockBufferTest, GrowsByTheBlocksThatAreMissingAndKeepsItsBytes) {
  // Here blocks is the total after the step. The sizes add up to 0, 1, 16384, 16385 and 49153
  // bytes. 16384 bytes fill one block exactly, the next byte opens the second, and the last step
  // needs two more at once, as 49153 is three blocks and one byte.
  const struct {
    size_t append;
    size_t blocks;
  } steps[] = {{0, 0}, {1, 1}, {16383, 1}, {1, 2}, {16383 + 16385, 4}};
  BlockBuffer buffer;
  std::string expected;
  for (const auto& step : steps) {
    // The letter changes with the block count, so bytes lost or moved while the buffer grows would
    // show.
    const std::string bytes(step.append, static_cast<char>('a' + step.blocks));
    ASSERT_TRUE(buffer.append(bytes.data(), bytes.size()));
    EXPECT_EQ(buffer.blocks(), step.blocks);
    EXPECT_EQ(buffer.bytes(), expected += bytes);
  }
}

}  // namespace
}  // namespace vantry::core
