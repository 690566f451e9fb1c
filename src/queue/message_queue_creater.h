#pragma once

#include <memory>

#include "queue/message.h"
#include "queue/run_loop.h"
#include "runtime/lock.h"
#include "runtime/thread.h"

namespace norq::MessageQueue {

/// Owns a queue and its thread.
class MessageQueueCreater {
 public:
  /// An empty `cond` means the default strategy.
  MessageQueueCreater(std::shared_ptr<RunloopCond> cond, bool start_now, const char* name);
  MessageQueueCreater(bool start_now, const char* name) : MessageQueueCreater(nullptr, start_now, name) {}
  /// Breaks the queue, and joins its thread unless called on it.
  ~MessageQueueCreater() { StopAndJoin(); }

  /// Starts the queue unless it runs. `KInvalidQueueID` when its thread cannot be started.
  QueueId_t CreateMessageQueue();
  QueueId_t GetMessageQueue() const;

  /// Breaks the queue and waits for its current message, but not for its thread.
  static void ShutdownQueue(QueueId_t queue);

 private:
  static void __QueueThreadBody(QueueId_t queue);
  void StopAndJoin();

  Thread thread_;
  mutable SysMutex lock_;
  QueueId_t queue_id_ = KInvalidQueueID;
  const std::shared_ptr<RunloopCond> cond_;
};

}  // namespace norq::MessageQueue
