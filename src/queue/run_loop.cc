/*
 * Runs a queue's messages on its own thread and lets callers wait for them. Each pass takes one
 * due message under the registry lock, notes it in the loop's frame, calls the chosen handlers
 * with the lock released, then clears the frame and finishes its completion. A waiter finds a
 * message in the queue or in a frame, and as it passes from one to the other under the lock, it is
 * not missed in between. On the queue's own thread a wait would block the very work it waits for,
 * so that case is handled apart.
 */
#include "queue/run_loop.h"

#include <algorithm>

#include "queue/registry.h"
#include "runtime/thread.h"

namespace norq::MessageQueue {
namespace {

constexpr uint64_t kLongestIdleWaitMs = 600'000;

void SelectHandlers(const QueueRecord& record, const HandlerId_t& address, HandlerList& selected) {
  for (const auto& entry : record.handlers) {
    // Handlers are numbered from 1, so a `seq` of 0 can only mean a broadcast. With no match the
    // list stays empty, and the message is used up without a call.
    if (address.seq == 0 ? entry->accepts_broadcast : entry->id == address) selected.push_back(entry);
  }
}

void CallHandlers(const HandlerList& handlers, QueuedMessage& entry) {
  const int64_t anr_timeout = entry.message.anr_timeout;
  for (const auto& handler : handlers) {
    const uint64_t timestart = CurrentTickMs();
    RunGuarded([&] { handler->handler(entry.postid, entry.message); });
    const uint64_t timeend = CurrentTickMs();
    // Each handler is timed alone, and a limit of 0 or less turns the check off. With a limit of
    // 100, a run of 100 ms passes and one of 101 ms is logged.
    NORQ_ASSERT(0 >= anr_timeout || anr_timeout >= (int64_t)(timeend - timestart),
                "anr_timeout:%_ < cost:%_, timestart:%_, timeend:%_", anr_timeout, timeend - timestart, timestart,
                timeend);
  }
}

/// Handles the oldest due message, or waits for one. `handlers` is scratch space, empty between passes.
void RunPass(LockGuard<SysMutex>& lock, QueueRecord& record, RunLoopFrame& frame, HandlerList& handlers) {
  const uint64_t now = CurrentTickMs();
  uint64_t wait_ms = kLongestIdleWaitMs;
  QueuedMessagePtr entry = record.messages.TakeDue(now, wait_ms);
  if (!entry) {
    record.backlog_dumped = false;
    record.wake_tick = now + wait_ms;
    record.cond->WaitFor(lock, now, wait_ms);
    record.wake_tick = 0;
    return;
  }

  SelectHandlers(record, entry->postid.reg, handlers);
  for (const auto& handler : handlers) frame.running_handlers.push_back(handler->id);
  frame.running_post = entry->postid;
  // Who awaits a periodic message waits for its cancellation; who awaits another waits for this run.
  if (entry->timing.type != kPeriod) frame.running_done = std::move(entry->wait_done);
  entry->message.execute_time = now;

  lock.unlock();
  CallHandlers(handlers, *entry);
  // Still outside the lock: this may drop the last reference to an unregistered handler, and
  // destructors of what it captured could call queue operations, which take the same non-recursive
  // lock.
  handlers.clear();
  entry.reset();
  lock.lock();

  frame.running_post = KInvalidPost;
  frame.running_handlers.clear();
  frame.running_done.Finish();
}

/// From another thread, waits for the message of the outermost frame that matches.
template <class Predicate>
void WaitForFrame(QueueId_t queue, Predicate matches) {
  if (CurrentThreadMessageQueue() == queue) return;
  LockedRegistry registry;
  QueueRecord* const record = registry.Find(queue);
  if (record == nullptr) return;
  const auto frame = std::ranges::find_if(record->frames, matches);
  // The outermost match encloses the loops nested in it, so its end implies theirs.
  if (frame != record->frames.end()) frame->running_done.Await(registry.lock(), platform::kNoDeadline);
}

}  // namespace

void RunLoop::Run() {
  const QueueId_t id = CurrentThreadMessageQueue();
  NORQ_ASSERT(0 != id);
  if (id == KInvalidQueueID) return;
  NORQ_SCOPE_LOG_AS(LogLevel::kInfo, "MessageQueue::RunLoop::Run", "messagequeue id:%_", id);

  // Declared before `registry` so that it is destroyed after it, when the lock has been released.
  std::shared_ptr<void> dropped_record;
  HandlerList handlers;
  LockedRegistry registry;
  QueueRecord& record = *registry.Find(id);
  // The reference survives nested loops, because adding to or removing from a `std::list` leaves
  // its other elements in place.
  RunLoopFrame& frame = record.frames.emplace_back();
  while (true) {
    if (duty_) duty_();
    // The flag stays set, so a break ends the enclosing loops of this queue too, each once its
    // current message is done.
    if (record.break_requested || (breaker_ && breaker_())) break;
    RunPass(registry.lock(), record, frame, handlers);
  }
  record.frames.pop_back();
  if (record.frames.empty()) {
    dropped_record = registry.DropQueueRecord(id);
    SetCurrentThreadMessageQueue(KInvalidQueueID);
  }
}

bool AwaitPost(const MessagePost_t& post, int64_t limit_ms) {
  const bool own_queue = CurrentThreadMessageQueue() == post.reg.queue;
  const uint64_t deadline = limit_ms < 0 ? platform::kNoDeadline : DeadlineAfterMs(static_cast<uint64_t>(limit_ms));
  LockedRegistry registry;
  QueueRecord* const record = registry.Find(post.reg.queue);
  if (record == nullptr) return false;

  const auto find_queued = [&] {
    return record->messages.Find([&](const QueuedMessage& queued) { return queued.postid == post; });
  };
  if (QueuedMessage* const queued = find_queued()) {
    if (!own_queue) return queued->wait_done.Await(registry.lock(), deadline);
    // `Run` takes the registry lock itself. Its breaker calls `find_queued` under that lock, and
    // ends the nested loop once the post has left the queue.
    registry.lock().unlock();
    RunLoop([&] { return find_queued() == nullptr; }).Run();
    return true;
  }
  const auto frame = std::ranges::find(record->frames, post, &RunLoopFrame::running_post);
  // Neither queued nor running counts as done.
  if (frame == record->frames.end()) return true;
  // On the queue's own thread the post is running further up this very stack, so waiting could not
  // succeed.
  return !own_queue && frame->running_done.Await(registry.lock(), deadline);
}

void WaitCurrentMessageDone(QueueId_t queue) {
  WaitForFrame(queue, [](const RunLoopFrame& frame) { return frame.running_post != KInvalidPost; });
}

// A handler stays listed until all handlers of its message have returned, so after a broadcast
// this waits for the others as well.
void WaitHandlerIdle(const HandlerId_t& handler) {
  WaitForFrame(handler.queue,
               [&](const RunLoopFrame& frame) { return std::ranges::count(frame.running_handlers, handler) != 0; });
}

// The loop sees the flag only between passes, so a running handler finishes first.
void BreakRunLoop(QueueId_t queue) {
  if (queue == KInvalidQueueID) NORQ_ASSERT_FAILED("0 != _messagequeueid");
  LockedRegistry registry;
  if (QueueRecord* const record = registry.Find(queue)) {
    record->break_requested = true;
    registry.WakeLast(*record);
  }
}

}  // namespace norq::MessageQueue
