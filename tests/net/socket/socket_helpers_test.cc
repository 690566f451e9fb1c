/*
 * Runs the blocking send and receive helpers on a second thread against a real TCP peer, while the
 * test thread plays the peer, the clock and the breaker. Time-outs run on a manual clock, so a
 * test first waits until the transfer sleeps and only then writes, resets or advances the time.
 * The buffer and the breaker are shared with the second thread, so the buffer is read only after
 * the future has given its result. A last test covers the Base64 encoder.
 */
#include "net/socket/socket_helpers.h"

#include <sys/socket.h>

#include <future>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/tcp_peer.h"

namespace norq {
namespace {

/// The result and the error code.
using Outcome = std::pair<int, int>;

class TimedTransferTest : public testing::Test {
 protected:
  std::future<Outcome> Receive(size_t length, int timeout_ms, bool wait_full) {
    return std::async(std::launch::async, [=, this] {
      // Starts with values that no successful transfer leaves, so an error code that was never set
      // would show.
      Outcome outcome(-1, -1);
      outcome.first = recv_with_select_timeout(pair_.socket.handle(), buffer_, length, breaker_, outcome.second,
                                               timeout_ms, wait_full);
      return outcome;
    });
  }

  // The thread holds only a view of the data, so the caller's string must live until the result is
  // taken.
  std::future<Outcome> Send(std::string_view data, int timeout_ms) {
    return std::async(std::launch::async, [=, this] {
      Outcome outcome(-1, -1);
      outcome.first = send_with_select_timeout(pair_.socket.handle(), data, breaker_, outcome.second, timeout_ms);
      return outcome;
    });
  }

  void Deliver(std::string_view bytes) {
    pair_.peer.Write(bytes);
    // Once this returns, a receive that starts next finds the bytes at once.
    ASSERT_TRUE(test::AwaitReadable(pair_.socket.handle()));
  }

  /// More than the connection buffers, with no short period.
  std::string Flood() {
    const int send_buffer_size = 65536;
    setsockopt(pair_.socket.handle(), SOL_SOCKET, SO_SNDBUF, &send_buffer_size, sizeof send_buffer_size);
    std::string bytes;
    // The running number makes the blocks differ, so a lost or repeated one changes the data. The
    // total is at least 1 MiB.
    for (int i = 0; bytes.size() < size_t{1} << 20; ++i) bytes += std::to_string(i) + std::string(1000, '.');
    return bytes;
  }

  test::ManualClock clock_;
  test::TcpPair pair_;
  SelectBreaker breaker_;
  // Text that is already there shows that received bytes are appended.
  AutoBuffer buffer_ = AutoBuffer::CopyOf("old:");
};

TEST_F(TimedTransferTest, ReceiveAppendsTheFirstBytesOrWaitsForAll) {
  auto first = Receive(100, -1, false);
  pair_.peer.Write("ab");
  EXPECT_EQ(first.get(), Outcome(2, 0));

  Deliver("cd");
  auto full = Receive(4, 5000, true);
  // With cd already delivered, a sleeping receive has two of its four bytes. It then takes only
  // ef, and gh stays in the socket.
  ASSERT_TRUE(clock_.AwaitSleeper(5000));
  pair_.peer.Write("efgh");
  EXPECT_EQ(full.get(), Outcome(4, 0));
  EXPECT_EQ(buffer_.View(), "old:abcdef");
  EXPECT_EQ(buffer_.Position(), 0);
}

TEST_F(TimedTransferTest, ReceiveTimesOutFromItsStartWithThePartialCount) {
  const test::LogCapture log;
  Deliver("ab");
  auto outcome = Receive(100, 5000, true);
  ASSERT_TRUE(clock_.AwaitSleeper(5000));
  // Leaves 2000 of the 5000 ms. The next byte wakes the receive, which must then sleep for the
  // rest and not for another 5000.
  clock_.Advance(3000);
  pair_.peer.Write("c");
  // Too little to end the receive, and no reason for a new time-out.
  EXPECT_TRUE(log.Await("return select") && clock_.AwaitSleeper(2000));
  clock_.Advance(5000);
  EXPECT_EQ(outcome.get(), Outcome(3, 10060));
  EXPECT_EQ(buffer_.View(), "old:abc");
}

TEST_F(TimedTransferTest, ReceiveEndsAtTheCloseWithWhatCame) {
  Deliver("ab");
  pair_.peer.Close();
  EXPECT_EQ(Receive(100, -1, true).get(), Outcome(2, 0));
  // A count of 0 without an error is how a later receive tells of the close.
  EXPECT_EQ(Receive(100, -1, true).get(), Outcome(0, 0));
  EXPECT_EQ(buffer_.View(), "old:ab");
}

TEST_F(TimedTransferTest, AResetFailsTheReceiveAndThenTheSend) {
  Deliver("ab");
  auto outcome = Receive(100, 5000, true);
  // Makes sure that ab was taken in before the reset. The receive still reports -1 and adds
  // nothing to the buffer, unlike a time-out, which keeps the partial bytes.
  ASSERT_TRUE(clock_.AwaitSleeper(5000));
  pair_.peer.Reset();
  EXPECT_EQ(outcome.get(), Outcome(-1, 10054));
  EXPECT_EQ(buffer_.View(), "old:");
  EXPECT_EQ(Send("x", -1).get(), Outcome(-1, 10054));
}

TEST_F(TimedTransferTest, SendGoesOnAfterPartialWrites) {
  const std::string data = Flood();
  auto outcome = Send(data, -1);
  // EXPECT_EQ would print both texts, over a megabyte each, if they differed.
  EXPECT_TRUE(pair_.peer.Read(data.size()) == data);
  EXPECT_EQ(outcome.get(), Outcome(data.size(), 0));
}

TEST_F(TimedTransferTest, SendTimesOutWithThePartialCount) {
  const std::string data = Flood();
  auto outcome = Send(data, 5000);
  // The peer does not read, so the send falls asleep once the connection's buffers are full.
  ASSERT_TRUE(clock_.AwaitSleeper(5000));
  clock_.Advance(5000);
  const auto [sent, error] = outcome.get();
  EXPECT_EQ(error, 10060);
  // The peer reads to the end of the stream, which comes only when this side closes. The bytes it
  // gets must match the reported count.
  pair_.socket.Close();
  EXPECT_EQ(static_cast<int>(pair_.peer.ReadToEnd().size()), sent);
}

TEST_F(TimedTransferTest, TheBreakerEndsBothAndStaysTriggered) {
  const std::string data = Flood();
  Deliver("ab");
  auto received = Receive(100, -1, true);
  auto sent = Send(data, -1);
  // Neither transfer has a time-out, so only the breaker can end them. It stays triggered, so a
  // transfer that has not begun to wait yet cannot miss it.
  breaker_.Trigger();
  EXPECT_EQ(received.get(), Outcome(2, 0));
  const auto [count, error] = sent.get();
  EXPECT_TRUE(count > 0 && count < static_cast<int>(data.size())) << count;
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(breaker_.IsTriggered());
}

TEST(Base64, PadsAShortLastGroup) {
  // One byte left over gives two padding signs and two bytes give one. The last case yields the
  // plus and the slash.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xfe", "+//+"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode_text(bytes), text);
}

}  // namespace
}  // namespace norq
