#include <sys/socket.h>

#include <atomic>

#include <gmock/gmock.h>

#include "app/base_event.h"
#include "runtime/scoped_slot.h"
#include "transport/longlink/link_fixture.h"
#include "transport/support/transport_fixture.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;
using test::Encode;
using test::kPacketHeaderSize;
using test::kPushCmdId;
using test::kRequestCmdId;
using test::LinkPeer;
using test::Outcome;
using test::Packet;
using test::PacketMark;
using testing::ElementsAre;
using testing::IsEmpty;

/// More than the sockets' buffers take. No two nearby stretches are alike, so a misplaced one shows.
std::string HugeBody() {
  std::string body;
  for (int i = 0; body.size() < (8U << 20); ++i) body += std::to_string(i);
  return body;
}

/// Keeps a queue's thread busy, behind a full backlog, for its lifetime.
class Backlog {
 public:
  explicit Backlog(mq::QueueId_t queue) : stall_(queue) {
    const mq::HandlerId_t handler = mq::QueueInvokeHandler(queue);
    const auto nothing = [] {};
    for (size_t i = 0; i < mq::MAX_MQ_SIZE; ++i) mq::PostNamedCall(handler, nothing, mq::kNoKind, "fill");
  }

 private:
  test::QueueStall stall_;
};

class LinkReadWriteTest : public LinkFixture {
 protected:
  /// Returns once the loop has noticed the backlog, which it does in the pass that writes a further packet.
  std::optional<Backlog> PauseReading(LinkPeer& peer) {
    std::optional<Backlog> backlog(std::in_place, queue());
    for (const uint32_t taskid : {1, 2}) {
      EXPECT_TRUE(Send(taskid, "written while paused"));
      EXPECT_EQ(peer.ReadPacket().value_or(Packet{}).taskid, taskid);
    }
    return backlog;
  }

  /// For use while the link's queue is blocked.
  void AdvanceAlarms(uint64_t milliseconds) {
    clock_.Advance(milliseconds);
    test::Drain(mq::SharedMessageQueue());
  }
};

TEST_F(LinkReadWriteTest, APartlyWrittenPacketGoesOnAndLaterOnesWaitBehindIt) {
  server_.ShrinkReceiveBuffer();
  LinkPeer peer = Connect();
  std::atomic<int64_t> bytes_sent = 0;
  ScopedSlot traffic;
  traffic.Connect(baseevent::NetworkDataChangeSignal(),
                  [&](const char*, int64_t sent, int64_t) { bytes_sent += sent; });

  const std::string huge = HugeBody();
  ASSERT_TRUE(Send(1, huge) && Send(2, "withdrawn") && Send(3, "last"));
  ASSERT_TRUE(Await([](const Events& seen) { return seen.sends.back() == 1; }));
  EXPECT_FALSE(link_->Stop(1));
  EXPECT_TRUE(link_->Stop(2));
  EXPECT_FALSE(link_->Stop(2));
  EXPECT_FALSE(link_->SendWhenNoData(AutoBuffer::Empty(), AutoBuffer::Empty(), kRequestCmdId, 4));

  // A heartbeat does not queue up behind them, and a read within its time-out shows that the peer is there.
  ASSERT_TRUE(clock_.AdvanceUntil([&] { return log_.Contains("send noop fail"); }, 20'000, 20'000'000));
  ASSERT_TRUE(Settle(peer));
  Advance(8000);
  ASSERT_TRUE(Settle(peer));

  EXPECT_TRUE(peer.ReadPacket() == (Packet{kRequestCmdId, 1, huge}));
  EXPECT_EQ(peer.ReadPacket(), (Packet{kRequestCmdId, 3, "last"}));
  ASSERT_TRUE(Settle(peer));
  EXPECT_THAT(Seen().sends, ElementsAre(kNoopTaskId, 1, 3));
  EXPECT_EQ(bytes_sent, static_cast<int64_t>(huge.size() + 4 + 2 * kPacketHeaderSize));
}

TEST_F(LinkReadWriteTest, ANewRunDoesNotSendWhatTheLastOneLeft) {
  server_.ShrinkReceiveBuffer();
  LinkPeer peer = Connect();
  ASSERT_TRUE(Send(1, HugeBody()) && Send(2, "stale"));
  link_->Disconnect(kDisconnectReset);

  peer = Connect();
  ASSERT_TRUE(Send(3, "fresh"));
  EXPECT_EQ(peer.ReadRequest().taskid, 3U);
}

TEST_F(LinkReadWriteTest, PacketsArriveWholeAndInOrderHoweverTheBytesAreCut) {
  LinkPeer peer = Connect();
  const std::vector<Packet> packets = {{kRequestCmdId, 1, "first"}, {kPushCmdId, 0, ""}, {kRequestCmdId, 2, "third"}};
  std::string wire;
  for (const Packet& packet : packets) wire += Encode(packet);

  std::vector<Packet> expected;
  for (const size_t cut : {wire.size(), size_t{1}, size_t{7}, size_t{20}}) {
    for (size_t offset = 0; offset < wire.size(); offset += cut) {
      const size_t reads = log_.Count("recv len:");
      peer.Write(wire.substr(offset, cut));
      ASSERT_TRUE(log_.Await("recv len:", reads + 1));
    }
    ASSERT_TRUE(Settle(peer));
    expected.insert(expected.end(), packets.begin(), packets.end());
    EXPECT_EQ(Seen().packets, expected) << "cut every " << cut;
  }
  EXPECT_THAT(Seen().progress, testing::Contains(Progress{1, 14, 18}));
}

TEST_F(LinkReadWriteTest, AHugePacketArrivesIntactBetweenSmallOnes) {
  LinkPeer peer = Connect();
  const std::vector<Packet> packets = {
      {kPushCmdId, 0, "before"}, {kRequestCmdId, 1, HugeBody()}, {kPushCmdId, 0, "after"}};
  peer.Write(Encode(packets[0]) + Encode(packets[1]) + Encode(packets[2]));
  ASSERT_TRUE(Settle(peer));
  EXPECT_TRUE(Seen().packets == packets);
}

TEST_F(LinkReadWriteTest, PiecesAreJoinedPerTaskAroundAHeartbeatReplyAndNothingIsLeftOver) {
  LinkPeer peer = Connect();
  const int replies = test::heartbeat_replies_taken;
  for (const Packet& packet : std::vector<Packet>{{kRequestCmdId, 1, "a", PacketMark::kPiece},
                                                  {kRequestCmdId, 2, "x", PacketMark::kPiece},
                                                  {kRequestCmdId, 1, "bb", PacketMark::kPiece},
                                                  {test::kHeartbeatCmdId, 1, "pong"},
                                                  {kRequestCmdId, 2, "y"},
                                                  {kRequestCmdId, 1, "c"},
                                                  {kRequestCmdId, 1, "again"},
                                                  {test::kHeartbeatCmdId, 0, "pong"},
                                                  {kPushCmdId, 0, "push"}}) {
    peer.Send(packet);
  }
  ASSERT_TRUE(Settle(peer));
  EXPECT_EQ(test::heartbeat_replies_taken, replies + 2);
  EXPECT_THAT(Seen().packets, ElementsAre(Packet{kRequestCmdId, 2, "xy"}, Packet{kRequestCmdId, 1, "abbc"},
                                          Packet{kRequestCmdId, 1, "again"}, Packet{kPushCmdId, 0, "push"}));
  EXPECT_THAT(Seen().progress, ElementsAre(Progress{1, 14, 14}, Progress{2, 14, 14}, Progress{1, 15, 15}));
}

TEST_F(LinkReadWriteTest, EachEndHasItsCodeAndComesAfterTheLastGoodPacket) {
  const struct {
    const char* name;
    void (*end)(LinkPeer&);
    Outcome outcome;
  } cases[] = {
      {"close", [](LinkPeer& peer) { peer.Close(); }, {4, -10090}},
      {"reset", [](LinkPeer& peer) { peer.Reset(); }, {4, 10054}},
      {"garbage", [](LinkPeer& peer) { peer.Send({.mark = PacketMark::kGarbage}); }, {6, -10504}},
      {"no length", [](LinkPeer& peer) { peer.Send({.mark = PacketMark::kZeroLength}); }, {6, -10504}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkPeer peer = Connect();
    peer.Push(c.name);
    c.end(peer);
    EXPECT_EQ(AwaitFailure(), c.outcome);
    EXPECT_THAT(Seen().packets, testing::Contains(Packet{kPushCmdId, 0, c.name}));
    EXPECT_EQ(Seen().reports.back(), (Report{340, c.outcome.kind, c.outcome.code, server_.port()}));
  }
}

TEST_F(LinkReadWriteTest, ReadingWaitsOutABacklogWithoutTimingTheHeartbeatOut) {
  LinkPeer peer = ConnectOnly();
  const std::optional<Packet> heartbeat = peer.ReadPacket();
  ASSERT_TRUE(heartbeat);
  std::optional<Backlog> backlog = PauseReading(peer);
  peer.Push("held back");
  AdvanceAlarms(9000);
  ASSERT_TRUE(Send(3, "still writing"));
  EXPECT_EQ(peer.ReadRequest().taskid, 3U);
  EXPECT_THAT(Seen().packets, IsEmpty());

  backlog.reset();
  ASSERT_TRUE(Settle(peer));
  EXPECT_THAT(Seen().packets, ElementsAre(Packet{kPushCmdId, 0, "held back"}));
  Advance(7999);
  ASSERT_TRUE(Settle(peer));
  Advance(1);
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10091}));
}

TEST_F(LinkReadWriteTest, ABacklogDoesNotHideASilentPeer) {
  LinkPeer peer = ConnectOnly();
  ASSERT_TRUE(peer.ReadPacket());
  std::optional<Backlog> backlog = PauseReading(peer);
  AdvanceAlarms(9000);
  backlog.reset();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, -10091}));
}

TEST_F(LinkReadWriteTest, APausedLinkSleepsThroughAResetAndCanBeDisconnected) {
  LinkPeer peer = Connect();
  std::optional<Backlog> backlog = PauseReading(peer);
  ASSERT_TRUE(clock_.AwaitSleeper(600'000));
  const size_t waits = log_.Count("return select");
  peer.Reset();
  // At most the wake-up for the last packet is still to be spent.
  EXPECT_FALSE(
      test::Eventually([&] { return log_.Count("return select") > waits + 1; }, std::chrono::milliseconds(50)));
  EXPECT_TRUE(IsConnected());

  link_->Disconnect(kDisconnectReset);
  backlog.reset();
  EXPECT_EQ(AwaitFailure(), (Outcome{10, -10095}));
}

TEST_F(LinkReadWriteTest, AFailedWriteStillDeliversWhatWasUnread) {
  LinkPeer peer = Connect();
  std::optional<Backlog> backlog = PauseReading(peer);
  peer.Push("kick");
  peer.Reset();
  ASSERT_TRUE(test::Eventually([&] { return !Send(3, "into the void"); }));
  backlog.reset();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, 10054}));
  EXPECT_THAT(Seen().packets, ElementsAre(Packet{kPushCmdId, 0, "kick"}));
}

/// Its sends fail, and leave no pending error on the socket.
class MuteLink final : public LongLink {
 public:
  using LongLink::LongLink;
  ~MuteLink() override { Disconnect(kDisconnectReset); }

 private:
  void __RunReadWrite(platform::SocketHandle sock, ErrCmdType& kind, int& code, ConnectProfile& profile) override {
    shutdown(sock, SHUT_WR);
    LongLink::__RunReadWrite(sock, kind, code, profile);
  }
};

TEST_F(LinkReadWriteTest, AFailedSendWithoutAPendingErrorEndsWithItsOwn) {
  MakeLink<MuteLink>();
  const LinkPeer peer = ConnectOnly();
  EXPECT_EQ(AwaitFailure(), (Outcome{4, 10054}));
  EXPECT_TRUE(log_.Contains(", send:10054("));
}

TEST(SendQueueTest, AnEmptyPacketIsDoneWithoutASendAndAFailedSendHasItsError) {
  test::TcpPair pair;
  LogRecord log = NORQ_LOG_GROUP();
  SendQueue queue;
  queue.Push(Task(1), {});
  const auto empty = queue.WriteOldest(pair.socket.handle(), log);
  EXPECT_EQ(empty->error, 0);
  EXPECT_EQ(empty->started_task, 1U);
  EXPECT_TRUE(queue.empty());

  pair.peer.Reset();
  ASSERT_TRUE(test::AwaitReadable(pair.socket.handle()));
  queue.Push(Task(2), AutoBuffer::CopyOf("bytes"));
  EXPECT_EQ(queue.WriteOldest(pair.socket.handle(), log)->error, 10054);
}

TEST(SendQueueTest, RemembersASentTaskOnlyUntilItIsAnsweredOrStopped) {
  test::TcpPair pair;
  LogRecord log = NORQ_LOG_GROUP();
  SendQueue queue;
  for (const uint32_t taskid : {1, 2, 3, 4}) {
    Task task(taskid);
    task.cgi = "/cgi";
    task.send_only = taskid == 3;
    queue.Push(task, AutoBuffer::CopyOf("bytes"));
    queue.WriteOldest(pair.socket.handle(), log);
  }
  queue.MarkAnswered(1);
  EXPECT_FALSE(queue.Withdraw(2));
  EXPECT_THAT((std::vector{queue.SentCgi(1), queue.SentCgi(2), queue.SentCgi(3), queue.SentCgi(4)}),
              ElementsAre("", "", "", "/cgi"));
}

}  // namespace
}  // namespace norq::transport
