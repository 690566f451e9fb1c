/*
 * Checks the size, position and contents of two byte buffers: one that owns storage and grows it,
 * and one that writes into memory lent to it. Out-of-range requests are part of the contract here:
 * they are clamped, cut short or logged, and the tests pin down which.
 */
#include <cstdint>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/auto_buffer.h"
#include "runtime/ptr_buffer.h"
#include "support/log_capture.h"

namespace norq {
namespace {

using namespace std::string_view_literals;

TEST(AutoBuffer, GrowsInWholeZeroedUnits) {
  AutoBuffer buffer;
  buffer.WriteAndAdvance("0123456789");
  EXPECT_EQ(buffer.Capacity(), 128U);
  EXPECT_EQ(buffer.Position(), 10U);
  // 119 bytes from position 10 need 129, one more than the 128 there are, so a second unit is
  // added and the new bytes read as zero.
  buffer.ReserveAtPos(119, true);
  EXPECT_EQ(buffer.Capacity(), 256U);
  EXPECT_EQ(buffer.View(), "0123456789" + std::string(119, '\0'));

  const AutoBuffer taker = std::move(buffer);
  // The position moves along with the contents: 129 - 10 leaves 119.
  EXPECT_EQ(taker.RemainingLength(), 119U);
  EXPECT_EQ(buffer.Capacity() + buffer.Length() + buffer.Position(), 0U);
}

TEST(AutoBuffer, ThePositionIsClamped) {
  const test::LogCapture log;
  // Each step starts where the last one ended. The length is 10, so -5 from the end gives 5, and 2
  // more give 7. The unknown origin 3 changes nothing and is the one step that logs. PTRDIFF_MAX
  // stops at 10, where a plain signed sum would overflow.
  const struct {
    ptrdiff_t offset;
    AutoBuffer::PositionOrigin origin;
    size_t position;
  } steps[] = {{-5, AutoBuffer::kFromEnd, 5},
               {2, AutoBuffer::kFromCurrent, 7},
               {-1, static_cast<AutoBuffer::PositionOrigin>(3), 7},
               {PTRDIFF_MAX, AutoBuffer::kFromCurrent, 10},
               {-1, AutoBuffer::kFromStart, 0}};
  AutoBuffer buffer = AutoBuffer::CopyOf("0123456789");
  for (const auto& step : steps) {
    buffer.MovePosition(step.offset, step.origin);
    EXPECT_EQ(buffer.Position(), step.position);
  }
  EXPECT_THAT(log.Fatals(), testing::ElementsAre("[ASSERT(false)]"));
}

TEST(AutoBuffer, ShiftInsertsOrDropsAtTheFront) {
  const struct {
    ptrdiff_t count;
    std::string_view bytes;
    size_t position;
  } cases[] = {{2, "\0\0abcd"sv, 4}, {0, "abcd", 2}, {-1, "bcd", 1}, {-3, "d", 0}, {-10, "", 0}};
  for (const auto& c : cases) {
    AutoBuffer buffer = AutoBuffer::CopyOf("abcd");
    // Position 2, length 4. The position shifts with the bytes and stops at 0: 2 - 1 is 1, but 2 -
    // 3 is 0.
    buffer.SetRange(2, 4);
    EXPECT_EQ(buffer.Shift(c.count), c.bytes.size());
    EXPECT_EQ(buffer.View(), c.bytes);
    EXPECT_EQ(buffer.Position(), c.position);
  }
}

TEST(AutoBuffer, MisuseIsLoggedAndStaysWithinTheStorage) {
  const test::LogCapture log;
  AutoBuffer buffer = AutoBuffer::CopyOf("abcd");
  buffer.SetRange(0, 1000);
  EXPECT_EQ(buffer.Length(), 128U);
  // Exceeding 20 MiB is logged but still granted; a request that cannot be met fails and leaves
  // the length at 0.
  EXPECT_TRUE(buffer.Grow(20 * 1024 * 1024 + 1));
  EXPECT_FALSE(buffer.Grow(SIZE_MAX));
  EXPECT_EQ(buffer.Length(), 0U);
  EXPECT_THAT(log.Fatals(),
              testing::ElementsAre("[ASSERT(_lenght <= Capacity())]", "[ASSERT(_len <= 20 * 1024 * 1024)]20971521",
                                   testing::StartsWith("[ASSERT(p)]_len=")));
}

TEST(PtrBuffer, NeverWritesPastItsMaximum) {
  std::string storage(10, '.');
  PtrBuffer view(storage.data(), 0, 8);
  view.Write("abc");
  view.WriteAt("!", 1, 5);
  // Writing continues at 3, as WriteAt did not move the position. Five of the ten bytes fit below
  // 8; they overwrite the '!' and leave the last two dots alone.
  view.Write("0123456789");
  EXPECT_EQ(storage, "abc01234..");
  EXPECT_EQ(view.Position(), 8U);
  EXPECT_EQ(view.Length(), 8U);
}

}  // namespace
}  // namespace norq
