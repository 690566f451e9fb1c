#include "runtime/shared_singleton.h"

#include <utility>
#include <vector>

namespace norq {
namespace {

using Releasers = std::vector<std::function<void()>>;

constinit SysMutex releasers_mutex;

Releasers& releasers() {
  static NoDestructor<Releasers> releasers;
  return *releasers;
}

}  // namespace

void SharedSingleton<void>::AddReleaser(std::function<void()> releaser) {
  const LockGuard lock(releasers_mutex);
  releasers().push_back(std::move(releaser));
}

void SharedSingleton<void>::DestroyAll() {
  LockGuard lock(releasers_mutex);
  const Releasers taken = std::exchange(releasers(), {});
  lock.unlock();
  for (const auto& release : taken) release();
}

}  // namespace norq
