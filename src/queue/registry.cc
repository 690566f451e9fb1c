#include "queue/registry.h"

#include <map>
#include <utility>

#include "runtime/no_destructor.h"

namespace norq::MessageQueue {
namespace {

constinit thread_local QueueId_t current_queue = KInvalidQueueID;

}  // namespace

struct LockedRegistry::State {
  static State& Get() {
    static NoDestructor<State> state;
    return *state;
  }

  SysMutex mutex;
  std::map<QueueId_t, QueueRecord> records;
  QueueId_t last_queue = KInvalidQueueID;
  uint64_t last_seq = 0;
};

LockedRegistry::LockedRegistry() : state_(State::Get()), lock_(state_.mutex) {}

QueueRecord* LockedRegistry::Find(QueueId_t queue) {
  const auto found = state_.records.find(queue);
  return found != state_.records.end() ? &found->second : nullptr;
}

QueueRecord* LockedRegistry::Expect(QueueId_t queue) {
  QueueRecord* const record = Find(queue);
  if (record == nullptr) NORQ_ASSERT_FAILED("false", "%_", queue);
  return record;
}

uint64_t LockedRegistry::NextSeq() { return ++state_.last_seq; }

void LockedRegistry::WakeLast(QueueRecord& record) {
  record.wake_tick = 0;
  const std::shared_ptr<RunloopCond> cond = record.cond;
  cond->Wake(lock_);
}

QueueId_t LockedRegistry::AddQueueRecord(std::shared_ptr<RunloopCond> cond) {
  const QueueId_t queue = ++state_.last_queue;
  QueueRecord& record = state_.records[queue];
  record.invoke_handler = {queue, NextSeq()};
  record.handlers.push_back(std::make_shared<HandlerEntry>(HandlerEntry{record.invoke_handler, RunInvokeMessage}));
  record.cond = cond ? std::move(cond) : std::make_shared<Cond>();
  return queue;
}

std::shared_ptr<void> LockedRegistry::DropQueueRecord(QueueId_t queue) {
  auto remains = std::make_shared<std::pair<QueueRecord, MessageList::Removed>>();
  remains->first = std::move(state_.records.extract(queue).mapped());
  remains->first.messages.RemoveIf([](const QueuedMessage&) { return true; }, remains->second);
  return remains;
}

QueueId_t CurrentThreadMessageQueue() { return current_queue; }

void SetCurrentThreadMessageQueue(QueueId_t queue) { current_queue = queue; }

}  // namespace norq::MessageQueue
