#pragma once

// For the queue layer only.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "queue/message_list.h"
#include "queue/message_queue.h"
#include "queue/run_loop.h"

namespace norq::MessageQueue {

struct HandlerEntry {
  HandlerId_t id;
  HandlerFunc handler;
  bool accepts_broadcast = false;
};

/// Shared, since a handler may be unregistered while it runs.
using HandlerList = std::vector<std::shared_ptr<const HandlerEntry>>;

/// What one run loop is doing.
struct RunLoopFrame {
  MessagePost_t running_post = KInvalidPost;
  std::vector<HandlerId_t> running_handlers;
  Completion running_done;
};

struct QueueRecord {
  HandlerId_t invoke_handler;
  bool break_requested = false;
  std::shared_ptr<RunloopCond> cond;
  MessageList messages;
  HandlerList handlers;
  std::list<RunLoopFrame> frames;  ///< Outermost first.
  /// When the sleeping loop will look at its messages anyway; 0 while it is awake.
  uint64_t wake_tick = 0;
  /// The backlog has been logged, and the queue has not been idle since.
  bool backlog_dumped = false;
};

/// The way to the records of all queues: it holds the one registry lock for its lifetime.
class LockedRegistry {
 public:
  LockedRegistry();

  LockGuard<SysMutex>& lock() { return lock_; }

  /// Null for an unknown queue. A record lives until the outermost loop of its queue returns.
  QueueRecord* Find(QueueId_t queue);
  /// The same, with an assertion for an unknown queue.
  QueueRecord* Expect(QueueId_t queue);

  /// Numbers handlers and posts alike, from 1.
  uint64_t NextSeq();

  /// Wakes the queue's loop. That may release the lock, so it is the last use of the registry and of the record.
  void WakeLast(QueueRecord& record);

  QueueId_t AddQueueRecord(std::shared_ptr<RunloopCond> cond);
  /// Wakes those who await its messages. Destroy the result after the lock is released.
  [[nodiscard]] std::shared_ptr<void> DropQueueRecord(QueueId_t queue);

 private:
  struct State;

  State& state_;
  LockGuard<SysMutex> lock_;
};

void SetCurrentThreadMessageQueue(QueueId_t queue);

}  // namespace norq::MessageQueue
