#include "signalling/task_registry.h"

#include <utility>

#include "signalling/log_tags.h"

namespace norq::signalling {
namespace {

constexpr auto& kLogTag = kApClientLogTag;

}  // namespace

// A task holds objects of the host's, whose destructors may call the library: none is released under the lock.

void TaskRegistry::add(std::shared_ptr<ApTask> task) {
  const LockGuard lock(mutex_);
  tasks_[task->taskId()].swap(task);
}

std::shared_ptr<ApTask> TaskRegistry::find(uint32_t taskId) const {
  const LockGuard lock(mutex_);
  const auto entry = locate(taskId);
  return entry != tasks_.end() ? entry->second : nullptr;
}

std::shared_ptr<ApTask> TaskRegistry::take(uint32_t taskId) {
  const LockGuard lock(mutex_);
  const auto entry = locate(taskId);
  return entry != tasks_.end() ? std::move(tasks_.extract(entry).mapped()) : nullptr;
}

void TaskRegistry::clear() {
  Tasks released;
  const LockGuard lock(mutex_);
  released.swap(tasks_);
}

TaskRegistry::Tasks::const_iterator TaskRegistry::locate(uint32_t taskId) const {
  const auto entry = tasks_.find(taskId);
  if (entry == tasks_.end()) NORQ_LOG_WARN("take task exception, taskId=%_, invalid map<K, T> key", taskId);
  return entry;
}

}  // namespace norq::signalling
