#pragma once

// For the queue layer only. Nothing here locks: callers hold the registry lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "queue/message.h"
#include "runtime/condition.h"

namespace norq::MessageQueue {

/// Lets other threads wait for something to finish. It allocates only when somebody does.
class Completion {
 public:
  /// The object may be destroyed during the wait, once it is finished. False when the deadline passes first.
  bool Await(LockGuard<SysMutex>& lock, uint64_t deadline);
  /// Wakes the waiters and starts afresh.
  void Finish();

 private:
  struct State {
    Condition condition;
    bool finished = false;
  };

  std::shared_ptr<State> state_;
};

struct QueuedMessage {
  QueuedMessage(const MessagePost_t& post, Message content, const Timing_t& when);

  /// 0 when the message is due.
  uint64_t RemainingMs(uint64_t now) const;

  MessagePost_t postid;
  Message message;
  Timing_t timing;
  TimingType stage;      ///< A periodic message is in `kAfter` until its first run.
  uint64_t record_time;  ///< When a timed message was posted or last ran.
  uint64_t place = 0;    ///< Its rank in the order of posting.
  Completion wait_done;
};

/// Shared, since a periodic message may be cancelled while it runs.
using QueuedMessagePtr = std::shared_ptr<QueuedMessage>;

/// The messages of one queue. The few timed ones are kept apart, so that a pass never walks a backlog.
class MessageList {
 public:
  /// Messages that were taken out. Their payloads may call the queue, so they are destroyed after the lock is released.
  using Removed = std::vector<QueuedMessagePtr>;

  size_t size() const { return immediate_.size() + timed_.size(); }

  void Append(QueuedMessagePtr entry);

  /// Takes the oldest due message; a periodic one also stays. Without one, lowers `wait_ms` to when the next is due.
  QueuedMessagePtr TakeDue(uint64_t now, uint64_t& wait_ms);

  /// The oldest match, or null.
  template <class Predicate>
  QueuedMessage* Find(Predicate matches) const {
    QueuedMessage* oldest = nullptr;
    for (const Lane* lane : {&timed_, &immediate_}) {
      for (const QueuedMessagePtr& entry : *lane) {
        if (oldest != nullptr && oldest->place < entry->place) break;
        if (matches(*entry)) oldest = entry.get();
      }
    }
    return oldest;
  }

  /// Moves the matches to `removed` and wakes their waiters.
  template <class Predicate>
  void RemoveIf(Predicate matches, Removed& removed) {
    for (Lane* lane : {&timed_, &immediate_}) {
      std::erase_if(*lane, [&](const QueuedMessagePtr& entry) {
        if (!matches(*entry)) return false;
        entry->wait_done.Finish();
        removed.push_back(entry);
        return true;
      });
    }
  }

  std::string DumpQueueText() const;

 private:
  using Lane = std::deque<QueuedMessagePtr>;

  Lane immediate_;
  Lane timed_;
  uint64_t next_place_ = 0;
};

}  // namespace norq::MessageQueue
