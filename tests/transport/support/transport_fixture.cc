/*
 * Runs a whole transport against local fake peers and lets tests wait for it by evidence instead
 * of by sleeping. Construction writes the global settings, puts the application in the foreground
 * and then creates the transport; destruction takes the transport down before the recorded ends
 * are checked. Connect and Receive both finish through Settle, which sends a packet that no task
 * owns and waits for its line in the log, so that whatever the peer sent earlier has been handled
 * by then.
 */
#include "transport/support/transport_fixture.h"

#include <algorithm>
#include <set>

#include "app/active_logic.h"
#include "app/base_event.h"
#include "runtime/shared_singleton.h"
#include "support/wait.h"
#include "transport/address/net_source.h"
#include "transport/net_core.h"

namespace norq::test {

TransportFixture::TransportFixture() {
  constexpr uint32_t kOneDayMs = 86'400'000;
  transport::longlink_heartbeat_interval_ms = kOneDayMs;
  TestEnvironment::Change([&](auto& world) { world.hosts[kLinkHost] = {server_.ip()}; });
  transport::NetSource::ResetConfigurationForTest();
  transport::SetLongLink(kLinkHost, {server_.port()}, "");

  // Before the transport listens, or it would connect at once.
  SharedSingleton<ActiveLogic>::Destroy();
  SetForeground(true);
  baseevent::NotifyCreate();
}

TransportFixture::~TransportFixture() {
  // The transport goes first, so that ends it reports while shutting down are checked too.
  baseevent::NotifyDestroy();
  std::set<uint32_t> ended;
  for (const TaskEnd& end : app_.Seen().ends) {
    EXPECT_TRUE(ended.insert(end.taskid).second) << "task " << end.taskid << " ended twice";
  }
}

transport::Task TransportFixture::LongTask() {
  transport::Task task;
  task.channel_select = transport::kChannelLong;
  task.cmdid = kRequestCmdId;
  task.retrycount = 0;
  return task;
}

transport::Task TransportFixture::ShortTask() {
  transport::Task task = LongTask();
  task.channel_select = transport::kChannelShort;
  task.cgi = "/cgi";
  task.host = {kWebHost};
  return task;
}

uint32_t TransportFixture::Start(const transport::Task& task) {
  EXPECT_TRUE(transport::StartTask(task));
  return task.taskid;
}

LinkPeer TransportFixture::Connect(TcpListener& listener) {
  transport::MakeSureLongLinkConnect();
  LinkPeer peer(listener.Accept());
  // Noted before the answer goes out, since the reply may be taken before the next look at the
  // counter.
  const int taken = heartbeat_replies_taken;
  EXPECT_TRUE(peer.AnswerHeartbeat() && Eventually([&] { return heartbeat_replies_taken > taken; }));
  Settle(peer);
  return peer;
}

void TransportFixture::Settle(LinkPeer& peer) {
  // The link handles packets in order, and says nothing of one that belongs to no task but for a line in the log.
  static uint32_t marker = 0xF0000000;
  // Each call uses a fresh id, the first being 4026531841, so a line left by an earlier call
  // cannot satisfy the wait.
  const std::string line = "task no found task:" + std::to_string(++marker);
  EXPECT_TRUE(peer.Send({kRequestCmdId, marker}) && log_.Await(line));
  Drain();
}

Packet TransportFixture::Receive(LinkPeer& peer) {
  Packet request = peer.ReadRequest();
  Settle(peer);
  return request;
}

bool TransportFixture::AwaitLinkState(transport::TLongLinkStatus status, int count) const {
  return app_.Await([&](const auto& seen) { return std::ranges::count(seen.link_states, status) >= count; });
}

MessageQueue::QueueId_t TransportFixture::queue() {
  // Needs a living NetCore, as the locked pointer is dereferenced directly.
  return SharedSingleton<transport::NetCore>::GetWeak().lock()->queue();
}

void TransportFixture::Drain() { test::Drain(queue()); }

void TransportFixture::Pass(uint64_t milliseconds) {
  // Work already due runs at the old time; what the advance makes due runs in the second drain.
  Drain();
  clock_.Advance(milliseconds);
  Drain();
}

void TransportFixture::SetForeground(bool foreground) {
  baseevent::NotifyForeground(foreground);
  test::Drain(MessageQueue::SharedMessageQueue());
}

QueueStall::QueueStall(MessageQueue::QueueId_t queue) {
  std::promise<void> begun;
  const std::future<void> has_begun = begun.get_future();
  // over_ is never given a value. Destroying it breaks the promise, which also ends wait(), and so
  // the queue goes on when the QueueStall goes.
  auto stall = [begun = std::move(begun), over = over_.get_future()]() mutable {
    begun.set_value();
    over.wait();
  };
  MessageQueue::PostNamedCall(MessageQueue::QueueInvokeHandler(queue), std::move(stall), MessageQueue::kNoKind,
                              NORQ_CALL_NAME);
  // Returns only when the queue's thread is inside the stall. Constructed on that same thread, it
  // would wait for ever.
  has_begun.wait();
}

}  // namespace norq::test
