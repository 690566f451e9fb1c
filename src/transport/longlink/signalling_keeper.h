#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/socket/udp_client.h"
#include "queue/message_queue.h"
#include "runtime/auto_buffer.h"
#include "runtime/lock.h"

namespace norq::transport {

class LongLink;

/// Keeps the path to the long link's server busy for a while after the application asks for it, with a small packet
/// whenever the network has been quiet for one period.
class SignallingKeeper final : private IAsyncUdpClientEvent {
 public:
  /// The packets go by UDP to the server's address or, without `use_udp`, through `send_func_`.
  SignallingKeeper(const LongLink& longlink, MessageQueue::QueueId_t queue, bool use_udp);
  ~SignallingKeeper() override;

  /// For every keeper of the process, from any thread. A 0 is refused.
  static void SetStrategy(uint32_t period_ms, uint32_t keep_time_ms);

  /// Starts keeping with a packet, or prolongs it. On the queue's thread.
  void Keep();
  /// On the queue's thread.
  void Stop();
  /// There was traffic, so the quiet period begins anew. From any thread.
  void OnNetWorkDataChanged(const char* tag, int64_t send_bytes, int64_t recv_bytes);

  /// Set before the first `Keep`; called on the queue's thread.
  std::function<bool(const AutoBuffer& body, const AutoBuffer& extension, uint32_t cmdid)> send_func_;

 private:
  void OnUdpError(UdpClient* /*client*/, int /*error*/) override {}
  void OnUdpDatagram(UdpClient* /*client*/, std::string_view /*datagram*/) override {}
  void OnUdpSent(UdpClient* /*client*/) override { OnNetWorkDataChanged("", 0, 0); }

  void __OnTimeOut();
  void __SendKeepPacket();
  void SendDatagram();

  MessageQueue::HandlerGuard async_handler_;
  const LongLink& longlink_;
  const bool use_udp_;

  SysMutex mutex_;  ///< Guards the next three. Every read and write of a link asks `keeping_`, without the lock.
  std::atomic<bool> keeping_{false};
  uint64_t last_touch_time_ = 0;
  MessageQueue::MessagePost_t post_id_ = MessageQueue::KInvalidPost;

  std::string udp_ip_;
  int udp_port_ = 0;
  UdpClient udp_client_;  ///< Last, so that its thread has ended before the rest goes.
};

}  // namespace norq::transport
