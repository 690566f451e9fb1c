#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "runtime/lock.h"
#include "signalling/ap_task.h"

namespace norq::signalling {

/// The tasks whose outcome has not been delivered, by id. The main thread changes it; any thread may `find`.
class TaskRegistry {
 public:
  void add(std::shared_ptr<ApTask> task);

  /// Null, with a warning in the log, for an id that is not registered: a cancel can overtake the transport.
  std::shared_ptr<ApTask> find(uint32_t taskId) const;
  /// The same, and removes the task.
  std::shared_ptr<ApTask> take(uint32_t taskId);

  /// Releases every task without delivering anything.
  void clear();

 private:
  using Tasks = std::unordered_map<uint32_t, std::shared_ptr<ApTask>>;

  Tasks::const_iterator locate(uint32_t taskId) const;

  mutable SysMutex mutex_;
  Tasks tasks_;
};

}  // namespace norq::signalling
