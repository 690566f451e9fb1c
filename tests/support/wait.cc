/*
 * Lets a test wait for other threads, by polling a condition on the steady clock or by posting
 * work to a queue and awaiting it.
 */
#include "support/wait.h"

#include <thread>

#include "queue/registry.h"

namespace norq::test {
namespace {

namespace mq = MessageQueue;

bool HasDueMessage(mq::QueueId_t queue) {
  mq::LockedRegistry registry;
  const uint64_t now = CurrentTickMs();
  return registry.Find(queue)->messages.Find([&](const auto& queued) { return queued.RemainingMs(now) == 0; }) !=
         nullptr;
}

void DrainOne(mq::QueueId_t queue) {
  for (bool more = true; more;) {
    more = false;
    // The check runs on the queue's own thread, behind what was due, and repeats until it finds
    // nothing due.
    RunOn(queue, [&] { more = HasDueMessage(queue); });
  }
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  constexpr std::chrono::microseconds kPollInterval{200};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

void RunOn(mq::QueueId_t queue, const std::function<void()>& work) {
  // A reference is enough, since `work` outlives the awaited call.
  mq::AwaitPost(mq::PostNamedCall(mq::QueueInvokeHandler(queue), std::cref(work), mq::kNoKind, NORQ_CALL_NAME));
}

void Drain(mq::QueueId_t queue) {
  // First, so that what it posts to `queue` is drained below.
  DrainOne(mq::SharedMessageQueue());
  DrainOne(queue);
}

}  // namespace norq::test
