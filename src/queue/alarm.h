#pragma once

#include <cstdint>
#include <string_view>

#include "queue/message_queue.h"
#include "runtime/thread.h"

namespace norq {

/// A one-shot timer, timed by the shared queue. Every operation may be called from any thread, the work item included.
class Alarm {
 public:
  enum class Status { kCreated = 0, kStarted = 1, kCancelled = 2, kFired = 3 };

  static constexpr MessageQueue::MessageKind AlarmKind = 0x1F1FF;

  /// The work item runs on the shared queue or on a thread of its own. `owner_tag` is the owner's `kLogTag`.
  Alarm(Runnable target, bool run_on_thread, std::string_view owner_tag);
  /// The work item runs on `queue`.
  Alarm(Runnable target, MessageQueue::QueueId_t queue, std::string_view owner_tag);
  /// Cancels, and waits for a work item that is running on another thread.
  ~Alarm();

  /// False, and no change, while a start is pending or when the shared queue cannot be started.
  bool Start(int after_ms);
  /// Also drops a firing whose work item has not begun. Always true.
  bool Cancel();

  Status status() const;
  bool IsPending() const { return status() == Status::kStarted; }
  /// The delay of the last start.
  int AfterMs() const;
  /// From the last start to its firing or cancel, or to now while it is pending.
  int64_t ElapsedMs() const;

 private:
  Alarm(Runnable target, MessageQueue::QueueId_t queue, bool run_on_thread, std::string_view owner_tag);

  void OnAlarm(const MessageQueue::Message& message);
  void Fire(const MessageQueue::Message& message);
  void __Run() { target_(); }
  uintptr_t id() const { return MessageQueue::KindOf(this); }

  const Runnable target_;
  MessageQueue::HandlerGuard invoke_guard_;
  Thread alarm_thread_;
  const bool run_on_thread_;

  // Guarded by the lock that all alarms share.
  MessageQueue::MessagePost_t broadcast_post_;
  uint64_t seq_ = 0;  ///< Of the pending start; 0 without one.
  Status status_ = Status::kCreated;
  int after_ = 0;
  uint64_t start_tick_ = 0;
  uint64_t end_tick_ = 0;

  MessageQueue::HandlerGuard broadcast_guard_;
};

}  // namespace norq
