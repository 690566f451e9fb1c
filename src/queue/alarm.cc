#include "queue/alarm.h"

#include <utility>

#include "runtime/lock.h"

namespace norq {
namespace {

namespace mq = MessageQueue;

// Taken before any lock of the message queue.
constinit SysMutex sg_lock;
constinit uint64_t sg_seq_counter = 1;

// The second payload of a broadcast says who timed it: 1 is the shared queue, 0 a system alarm service.
constexpr int kTimedByQueue = 1;

}  // namespace

Alarm::Alarm(Runnable target, bool run_on_thread, std::string_view owner_tag)
    : Alarm(std::move(target), mq::SharedMessageQueue(), run_on_thread, owner_tag) {}

Alarm::Alarm(Runnable target, mq::QueueId_t queue, std::string_view owner_tag)
    : Alarm(std::move(target), queue, false, owner_tag) {}

Alarm::Alarm(Runnable target, mq::QueueId_t queue, bool run_on_thread, std::string_view owner_tag)
    : target_(std::move(target)),
      invoke_guard_(mq::RegisterAsyncHandler(queue)),
      alarm_thread_([this] { __Run(); }, "alarm"),
      run_on_thread_(run_on_thread),
      broadcast_guard_(mq::RegisterHandler([this](const auto&, const mq::Message& message) { OnAlarm(message); }, true,
                                           mq::SharedMessageQueue())) {
  if (log_level_enabled(LogLevel::kInfo)) {
    LogRecord(LogLevel::kInfo, owner_tag, NORQ_SITE)("handler:(%_,%_)", invoke_guard_.id().queue,
                                                     invoke_guard_.id().seq);
  }
}

Alarm::~Alarm() {
  Cancel();
  broadcast_guard_.ReleaseAndWait();
  invoke_guard_.ReleaseAndWait();
  alarm_thread_.join();
  // The work item that was just waited for may have started the alarm again.
  Cancel();
}

bool Alarm::Start(int after_ms) {
  const LockGuard lock(sg_lock);
  if (seq_ != 0) return false;
  const uint64_t seq = sg_seq_counter++;
  const uint64_t start_tick = CurrentTickMs();
  broadcast_post_ = mq::BroadcastMessage(mq::SharedMessageQueue(), {AlarmKind, seq, kTimedByQueue, "Alarm.broadcast"},
                                         {mq::kAfter, after_ms});
  if (broadcast_post_ == mq::KInvalidPost) {
    NORQ_LOG_ERROR("mq alarm return null post, id:%0, after:%1, seq:%2", id(), after_ms, seq);
    return false;
  }
  seq_ = seq;
  status_ = Status::kStarted;
  after_ = after_ms;
  start_tick_ = start_tick;
  end_tick_ = 0;
  NORQ_LOG_INFO("alarm id:%0, after:%1, seq:%2, po.reg.q:%3,po.reg.s:%4,po.s:%5", id(), after_ms, seq,
                broadcast_post_.reg.queue, broadcast_post_.reg.seq, broadcast_post_.seq);
  return true;
}

bool Alarm::Cancel() {
  const LockGuard lock(sg_lock);
  if (broadcast_post_ != mq::KInvalidPost) mq::CancelPost(std::exchange(broadcast_post_, mq::KInvalidPost));
  mq::CancelHandler(invoke_guard_.id());
  if (seq_ != 0) {
    NORQ_LOG_INFO("alarm cancel id:%0, seq:%1, after:%2", id(), seq_, after_);
    status_ = Status::kCancelled;
    end_tick_ = CurrentTickMs();
    seq_ = 0;
  }
  return true;
}

Alarm::Status Alarm::status() const {
  const LockGuard lock(sg_lock);
  return status_;
}

int Alarm::AfterMs() const {
  const LockGuard lock(sg_lock);
  return after_;
}

int64_t Alarm::ElapsedMs() const {
  const LockGuard lock(sg_lock);
  return static_cast<int64_t>(TickSpanMs(start_tick_, status_ == Status::kStarted ? CurrentTickMs() : end_tick_));
}

void Alarm::OnAlarm(const mq::Message& message) {
  if (message.kind != AlarmKind) return;
  const LockGuard lock(sg_lock);
  // Every alarm hears every broadcast, also that of a start of its own which was cancelled meanwhile.
  if (std::any_cast<uint64_t>(message.payload1) != seq_) return;
  if (invoke_guard_.OnQueueThread()) {
    Fire(message);
  } else {
    mq::PostNamedCall(
        invoke_guard_.id(), [this, message] { OnAlarm(message); }, id(), "Alarm::OnAlarm");
  }
}

void Alarm::Fire(const mq::Message& message) {
  end_tick_ = CurrentTickMs();
  const auto elapsed = static_cast<int64_t>(end_tick_ - start_tick_);
  NORQ_LOG_INFO("OnAlarm id:%_, seq:%_, elapsed:%_, after:%_, miss:%_, android alarm:%_, runing", id(), seq_, elapsed,
                after_, elapsed - after_, std::any_cast<int>(message.payload2) != kTimedByQueue);
  status_ = Status::kFired;
  seq_ = 0;
  if (run_on_thread_) {
    alarm_thread_.start();
  } else {
    mq::PostNamedCall(
        invoke_guard_.id(), [this] { __Run(); }, id(), "Alarm::__Run");
  }
}

}  // namespace norq
