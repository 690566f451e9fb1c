#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
};

}  // namespace norq::transport
