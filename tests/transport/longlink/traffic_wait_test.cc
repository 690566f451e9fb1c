#include <atomic>

#include <gmock/gmock.h>

#include "app/base_event.h"
#include "runtime/scoped_slot.h"
#include "transport/longlink/link_fixture.h"

namespace norq::transport {
namespace {

using test::kPushCmdId;
using test::kRequestCmdId;
using test::LinkPeer;
using test::Outcome;
using test::Packet;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint64_t kIntervalMs = 5000;  ///< Shorter than the time-out, so that a heartbeat falls due within it.
constexpr uint64_t kTimeoutMs = 8000;
constexpr uint32_t kLongTaskId = 1;

/// A link that writes more than its socket takes, to a peer that reads only when the test says so: while packets wait,
/// no heartbeat can be sent, and the link waits for traffic instead.
class LinkTrafficWaitTest : public LinkFixture {
 protected:
  LinkTrafficWaitTest() {
    longlink_heartbeat_interval_ms = kIntervalMs;
    server_.ShrinkReceiveBuffer();
    writes_slot_.Connect(baseevent::NetworkDataChangeSignal(), [this](const char*, int64_t sent, int64_t) {
      if (sent > 0) ++writes_;
    });
  }

  /// Lets time pass until the link has tried to send a heartbeat, or has ended. A write puts the attempt off.
  [[nodiscard]] bool AwaitHeartbeatDue() {
    const size_t tried = log_.Count("start noop");
    return clock_.AdvanceUntil([&] { return log_.Count("start noop") > tried || !Seen().failures.empty(); }, 1000,
                               4 * kIntervalMs);
  }

  /// Reads until the link has written into the room that this made, or has ended.
  std::string ReadUntilTheLinkWrites(LinkPeer& peer) {
    const int writes = writes_;
    std::string bytes;
    EXPECT_TRUE(test::Eventually([&] {
      bytes += peer.ReadSome(std::chrono::milliseconds(1));
      return writes_ > writes || !Seen().failures.empty();
    }));
    return bytes;
  }

  std::atomic<int> writes_ = 0;  ///< The link's writes that sent bytes.

 private:
  ScopedSlot writes_slot_;
};

TEST_F(LinkTrafficWaitTest, APeerThatReadsALongPacketSlowlyAndSendsNothingKeepsTheLink) {
  LinkPeer peer = Connect();
  ASSERT_TRUE(test::ShrinkSendBufferOfConnectionTo(server_.address()));
  const Packet long_packet{kRequestCmdId, kLongTaskId, std::string(size_t{1} << 20, 'x')};
  ASSERT_TRUE(Send(kLongTaskId, long_packet.body));
  std::string received;
  // Each time the heartbeat falls due behind the packet, the peer reads a little. A heartbeat falls due at most once
  // an interval, so the third comes after the time-out of the first.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(AwaitHeartbeatDue());
    received += ReadUntilTheLinkWrites(peer);
    ASSERT_THAT(Seen().failures, IsEmpty());
  }
  EXPECT_TRUE(log_.Contains("send noop fail"));

  const std::string whole = test::Encode(long_packet);
  received += peer.Read(whole.size() - received.size());
  EXPECT_TRUE(received == whole);
  peer.Answer(long_packet, "done");
  ASSERT_TRUE(Settle(peer));
  EXPECT_THAT(Seen().packets, ElementsAre(Packet{kRequestCmdId, kLongTaskId, "done"}));
}

TEST_F(LinkTrafficWaitTest, AHeartbeatQueuedWhileTrafficIsAwaitedIsTimedFromItselfAndNotAnsweredByAPush) {
  LinkPeer peer = Connect();
  ASSERT_TRUE(test::ShrinkSendBufferOfConnectionTo(server_.address()));
  // Each far shorter than the room that a writable socket has, so that it takes each whole: those left can be
  // withdrawn.
  constexpr uint32_t kPackets = 100;
  const std::string body(512, 'x');
  for (uint32_t taskid = 1; taskid <= kPackets; ++taskid) ASSERT_TRUE(Send(taskid, body));
  // Once the socket is full, the link writes nothing more until the peer reads.
  ASSERT_TRUE(test::AwaitStuckConnectionTo(server_.address()));
  ASSERT_TRUE(AwaitHeartbeatDue());
  ASSERT_EQ(log_.Count("send noop fail"), 1U);
  const int writes = writes_;

  uint32_t withdrawn = 0;
  for (uint32_t taskid = 1; taskid <= kPackets; ++taskid) withdrawn += link_->Stop(taskid) ? 1 : 0;
  // The next heartbeat falls due within an interval, and is timed from the clock as this leaves it.
  const size_t tried = log_.Count("start noop");
  Advance(kIntervalMs);
  ASSERT_TRUE(log_.Await("start noop", tried + 1));
  ASSERT_EQ(log_.Count("send noop fail"), 1U) << "the heartbeat was not queued";
  ASSERT_EQ(writes_, writes) << "traffic ended the wait before the heartbeat was queued";

  // The peer takes all that is written, and sends something other than the reply.
  for (uint32_t taskid = 1; taskid <= kPackets - withdrawn; ++taskid) {
    ASSERT_EQ(peer.ReadPacket(), (Packet{kRequestCmdId, taskid, body}));
  }
  EXPECT_EQ(peer.ReadPacket(), (Packet{test::kHeartbeatCmdId, kNoopTaskId, "ping"}));
  peer.Push("news");
  ASSERT_TRUE(Settle(peer));
  Advance(kTimeoutMs - 1);
  ASSERT_TRUE(Settle(peer));
  Advance(1);
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10091}));
  EXPECT_THAT(Seen().packets, ElementsAre(Packet{kPushCmdId, 0, "news"}));
}

}  // namespace
}  // namespace norq::transport
