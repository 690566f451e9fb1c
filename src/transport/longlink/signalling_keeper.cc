#include "transport/longlink/signalling_keeper.h"

#include "transport/link_packer_hooks.h"
#include "transport/longlink/long_link.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

constinit std::atomic<uint32_t> keeper_period_ms{5000};
constinit std::atomic<uint32_t> keeper_keep_time_ms{20'000};

}  // namespace

SignallingKeeper::SignallingKeeper(const LongLink& longlink, mq::QueueId_t queue, bool use_udp)
    : async_handler_(mq::RegisterAsyncHandler(queue)),
      longlink_(longlink),
      use_udp_(use_udp),
      udp_client_(udp_ip_, udp_port_, this) {
  const mq::HandlerId_t& handler = async_handler_.id();
  NORQ_LOG_INFO("SignallingKeeper messagequeue_id=%_, handler:(%_,%_)", handler.queue, handler.queue, handler.seq);
}

SignallingKeeper::~SignallingKeeper() {
  Stop();
  async_handler_.ReleaseAndWait();
}

void SignallingKeeper::SetStrategy(uint32_t period_ms, uint32_t keep_time_ms) {
  NORQ_LOG_INFO("signal keeper period:%0, keepTime:%1", period_ms, keep_time_ms);
  if (period_ms == 0) NORQ_ASSERT_FAILED("_period > 0");
  if (keep_time_ms == 0) NORQ_ASSERT_FAILED("_keep_time > 0");
  if (period_ms == 0 || keep_time_ms == 0) {
    NORQ_LOG_ERROR("wrong strategy");
    return;
  }
  keeper_period_ms = period_ms;
  keeper_keep_time_ms = keep_time_ms;
}

void SignallingKeeper::Keep() {
  NORQ_LOG_INFO("start signalling, period:%0, keepTime:%1, use udp:%2, keeping_:%3", keeper_period_ms.load(),
                keeper_keep_time_ms.load(), use_udp_, keeping_.load());
  LockGuard lock(mutex_);
  last_touch_time_ = CurrentTickMs();
  // Set before the packet leaves: it is the notice of that very packet that arms the first time-out.
  const bool was_keeping = keeping_.exchange(true);
  lock.unlock();
  if (!was_keeping) __SendKeepPacket();
}

void SignallingKeeper::Stop() {
  NORQ_LOG_INFO("stop signalling");
  const LockGuard lock(mutex_);
  if (keeping_.exchange(false) && post_id_ != mq::KInvalidPost) mq::CancelPost(post_id_);
}

void SignallingKeeper::OnNetWorkDataChanged(const char* /*tag*/, int64_t /*send_bytes*/, int64_t /*recv_bytes*/) {
  if (!keeping_) return;
  const LockGuard lock(mutex_);
  if (!keeping_) return;

  const uint64_t now = CurrentTickMs();
  NORQ_ASSERT(now >= last_touch_time_);
  if (now < last_touch_time_ || now - last_touch_time_ > keeper_keep_time_ms) {
    keeping_ = false;
    return;
  }
  if (post_id_ != mq::KInvalidPost) mq::CancelPost(post_id_);
  post_id_ = mq::PostNamedCall(async_handler_.id(), [this] { __OnTimeOut(); }, mq::kNoKind,
                               "SignallingKeeper::__OnTimeOut", {mq::kAfter, keeper_period_ms});
}

void SignallingKeeper::__OnTimeOut() {
  NORQ_LOG_DEBUG("sent signalling, period:%0", keeper_period_ms.load());
  __SendKeepPacket();
}

void SignallingKeeper::__SendKeepPacket() {
  if (use_udp_) {
    SendDatagram();
  } else if (send_func_) {
    send_func_(AutoBuffer::Empty(), AutoBuffer::Empty(), keeper_packet_cmdid());
  }
}

void SignallingKeeper::SendDatagram() {
  if (udp_client_.HasDataToSend()) return;
  if (const LongLink::ProfilePtr profile = longlink_.SharedProfile(); !profile->ip.empty() && profile->port != 0) {
    udp_ip_ = profile->ip;
    udp_port_ = profile->port;
  }
  if (udp_ip_.empty()) return;

  udp_client_.SetTarget(udp_ip_, udp_port_);
  AutoBuffer packet;
  longlink_wrap_body(keeper_packet_cmdid(), kInvalidTaskId, AutoBuffer::Empty(), AutoBuffer::Empty(), packet, nullptr);
  udp_client_.SendAsync(packet.View());
}

}  // namespace norq::transport
