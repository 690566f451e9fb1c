#include "transport/core_lifecycle.h"

#include <chrono>
#include <future>
#include <map>

#include "runtime/shared_singleton.h"
#include "transport/net_core.h"

namespace norq::transport {
namespace {

using CoresByQueue = std::map<MessageQueue::QueueId_t, std::shared_future<void>>;

struct Lifecycle {
  SysMutex mutex;
  /// Every core that may still make an upcall. A replaced one can outlive its successor's construction.
  CoresByQueue cores;
  int releases_under_way = 0;
};

Lifecycle& State() {
  static NoDestructor<Lifecycle> state;
  return *state;
}

void BuildLocked() {
  std::erase_if(State().cores, [](const auto& core) {
    return core.second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  const std::shared_ptr<NetCore> core = SharedSingleton<NetCore>::Get();
  State().cores[core->queue()] = core->Gone();
}

void DropAndAwaitCores() {
  LockGuard lock(State().mutex);
  const CoresByQueue cores = State().cores;
  lock.unlock();

  // On a core's own queue nothing waits for the core, which then outlives the construction of its successor.
  const bool awaited = !cores.contains(MessageQueue::CurrentThreadMessageQueue());
  if (const std::shared_ptr<NetCore> core = SharedSingleton<NetCore>::GetWeak().lock(); core && !awaited) {
    core->HandOverHistory();
  }
  SharedSingleton<NetCore>::Destroy();
  if (!awaited) return;
  for (const auto& [queue, gone] : cores) gone.wait();
}

void CountReleases(int change) {
  const LockGuard lock(State().mutex);
  State().releases_under_way += change;
}

}  // namespace

void BuildCore() {
  const LockGuard lock(State().mutex);
  BuildLocked();
}

void ReleaseCore() {
  CountReleases(+1);
  DropAndAwaitCores();
  CountReleases(-1);
}

void ReplaceCore() {
  DropAndAwaitCores();
  const LockGuard lock(State().mutex);
  if (State().releases_under_way == 0) BuildLocked();
}

}  // namespace norq::transport
