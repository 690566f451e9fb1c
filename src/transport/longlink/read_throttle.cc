#include "transport/longlink/read_throttle.h"

#include <utility>

namespace norq::transport {

namespace mq = MessageQueue;

ReadThrottle::ReadThrottle(mq::QueueId_t queue, Runnable wake)
    : wake_(std::move(wake)), handler_(mq::RegisterAsyncHandler(queue)) {}

ReadThrottle::State ReadThrottle::Next() {
  if (paused_) {
    paused_ = !backlog_done_.exchange(false);
    return paused_ ? State::kPaused : State::kResumed;
  }
  if (!mq::IsBackedUp(handler_.id().queue)) return State::kReading;

  const auto resume = [this] {
    backlog_done_ = true;
    wake_();
  };
  paused_ = mq::PostNamedCall(handler_.id(), resume, mq::kNoKind, NORQ_CALL_NAME) != mq::KInvalidPost;
  return paused_ ? State::kPaused : State::kReading;
}

}  // namespace norq::transport
