#pragma once

// A message queue is a thread that hands due messages, oldest first and one at a time, to the handlers registered on
// it. Every operation here may be called from any thread, handlers included: they run with no lock held.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "queue/message.h"

namespace norq::MessageQueue {

/// A queue of this length is backed up: it refuses refusable messages, and producers that can wait do so.
inline constexpr size_t MAX_MQ_SIZE = 5000;

using HandlerFunc = std::function<void(const MessagePost_t&, Message&)>;

/// `KInvalidQueueID` on a thread that runs no queue.
QueueId_t CurrentThreadMessageQueue();
/// The process-wide queue of alarms and the activity state, started on demand.
QueueId_t SharedMessageQueue();
bool IsBackedUp(QueueId_t queue);

/// Gives the zero id for an unknown queue.
HandlerId_t RegisterHandler(HandlerFunc handler, bool accepts_broadcast, QueueId_t queue);
/// Registers a handler that runs the calls posted to it.
HandlerId_t RegisterAsyncHandler(QueueId_t queue);
/// Its queued messages are dropped when they fall due.
void UnregisterHandler(const HandlerId_t& handler);
/// The queue's built-in handler for calls.
HandlerId_t QueueInvokeHandler(QueueId_t queue);
void RunInvokeMessage(const MessagePost_t& post, Message& message);

// Posts give `KInvalidPost` for an unknown queue, and for a refusable message when the queue is backed up.

MessagePost_t PostMessage(const HandlerId_t& handler, Message message, const Timing_t& timing = {});
MessagePost_t BroadcastMessage(QueueId_t queue, Message message, const Timing_t& timing = {});
/// Keeps one message per handler and kind: the old one if it is due sooner, else the new one under the old post id.
MessagePost_t FasterMessage(const HandlerId_t& handler, Message message, const Timing_t& timing = {});
/// Keeps one message per handler and kind: with `replace` the new one under the old post id, else the old one.
MessagePost_t SingletonMessage(bool replace, const HandlerId_t& handler, Message message, const Timing_t& timing = {});

///   PostNamedCall(handler_.id(), [this] { __RunLoop(); }, kNoKind, NORQ_CALL_NAME);
MessagePost_t PostNamedCall(const HandlerId_t& handler, Call call, MessageKind kind, std::string name,
                            const Timing_t& timing = {});
/// The same, refusable.
[[nodiscard]] MessagePost_t TryPostNamedCall(const HandlerId_t& handler, Call call, MessageKind kind, std::string name);

/// False when the message is not queued: a one-shot message that has begun to run cannot be cancelled.
bool CancelPost(const MessagePost_t& post);
void CancelHandler(const HandlerId_t& handler);
void CancelKind(const HandlerId_t& handler, MessageKind kind);

inline constexpr int64_t kWaitWithoutLimit = -1;

/// Waits until the post has been handled, cancelled or dropped. False when the limit passes first, the queue is
/// unknown, or this thread is itself handling the post. On the queue's own thread it runs a nested loop, without limit.
bool AwaitPost(const MessagePost_t& post, int64_t limit_ms = kWaitWithoutLimit);
/// Waits for the message that the queue is handling, unless called on the queue's own thread.
void WaitCurrentMessageDone(QueueId_t queue);
/// Waits for a running call of the handler, unless called on the queue's own thread.
void WaitHandlerIdle(const HandlerId_t& handler);
/// Makes every loop of the queue return after its current message; what is still queued then is dropped.
void BreakRunLoop(QueueId_t queue);

/// A call whose copies share one result: post a copy, await the post, read the result.
template <class Result>
class AsyncResult {
 public:
  explicit AsyncResult(std::function<Result()> function) : shared_(std::make_shared<Shared>()) {
    shared_->function = std::move(function);
  }

  void operator()() const { shared_->result = shared_->function(); }
  /// Nothing when the call never ran.
  const std::optional<Result>& result() const { return shared_->result; }

 private:
  struct Shared {
    std::function<Result()> function;
    std::optional<Result> result;
  };

  std::shared_ptr<Shared> shared_;
};

/// Owns the registration of a handler.
class HandlerGuard {
 public:
  explicit HandlerGuard(const HandlerId_t& id) : id_(id) {}
  ~HandlerGuard() { Release(); }
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;

  const HandlerId_t& id() const { return id_; }
  bool OnQueueThread() const { return CurrentThreadMessageQueue() == id_.queue; }

  /// Unregisters the handler and cancels its messages. The id stays readable; later posts to it never run.
  void Release();
  /// The same, then waits for a call that is running on another thread.
  void ReleaseAndWait();

 private:
  const HandlerId_t id_;
};

}  // namespace norq::MessageQueue
