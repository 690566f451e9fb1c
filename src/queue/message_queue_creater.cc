#include "queue/message_queue_creater.h"

#include <utility>

#include "queue/registry.h"
#include "runtime/no_destructor.h"

namespace norq::MessageQueue {

MessageQueueCreater::MessageQueueCreater(std::shared_ptr<RunloopCond> cond, bool start_now, const char* name)
    : thread_(nullptr, name), cond_(std::move(cond)) {
  if (start_now) CreateMessageQueue();
}

QueueId_t MessageQueueCreater::CreateMessageQueue() {
  const LockGuard lock(lock_);
  if (!thread_.isended()) return queue_id_;
  const QueueId_t queue = LockedRegistry().AddQueueRecord(cond_);
  if (thread_.start([queue] { __QueueThreadBody(queue); }) != 0) {
    const auto unused_record = LockedRegistry().DropQueueRecord(queue);
    return KInvalidQueueID;
  }
  queue_id_ = queue;
  NORQ_LOG_INFO("create messageqeue id:%_", queue);
  return queue;
}

QueueId_t MessageQueueCreater::GetMessageQueue() const {
  const LockGuard lock(lock_);
  return queue_id_;
}

void MessageQueueCreater::ShutdownQueue(QueueId_t queue) {
  if (queue == KInvalidQueueID || LockedRegistry().Expect(queue) == nullptr) return;
  BreakRunLoop(queue);
  WaitCurrentMessageDone(queue);
}

void MessageQueueCreater::__QueueThreadBody(QueueId_t queue) {
  SetCurrentThreadMessageQueue(queue);
  RunLoop().Run();
}

void MessageQueueCreater::StopAndJoin() {
  LockGuard lock(lock_);
  const QueueId_t queue = std::exchange(queue_id_, KInvalidQueueID);
  lock.unlock();
  if (queue == KInvalidQueueID) return;
  BreakRunLoop(queue);
  thread_.join();
}

QueueId_t SharedMessageQueue() {
  static NoDestructor<MessageQueueCreater> creater(false, "shared");
  return creater->CreateMessageQueue();
}

}  // namespace norq::MessageQueue
