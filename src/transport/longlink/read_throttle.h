#pragma once

#include <atomic>

#include "queue/message_queue.h"
#include "runtime/thread.h"

namespace norq::transport {

/// Holds the link's reading back while the queue that takes its packets is backed up. The backlog then waits in the
/// socket's buffers and at the peer, and no packet is lost. Used on the link's thread.
class ReadThrottle {
 public:
  enum class State {
    kReading,
    kPaused,
    /// The first pass after a pause. It always reads, so that others who keep the queue full cannot starve the link.
    kResumed,
  };

  /// `wake` is called on the queue's thread, once that has worked off what it held when the pause began.
  ReadThrottle(MessageQueue::QueueId_t queue, Runnable wake);
  ~ReadThrottle() { handler_.ReleaseAndWait(); }

  /// The state for the next pass of the loop.
  State Next();

 private:
  const Runnable wake_;
  MessageQueue::HandlerGuard handler_;
  bool paused_ = false;
  std::atomic<bool> backlog_done_{false};
};

}  // namespace norq::transport
