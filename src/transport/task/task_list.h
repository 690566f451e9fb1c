#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "transport/task/queued_task.h"

namespace norq::transport {

/// The records of one task manager. "List order" is by priority, then by arrival.
///
/// The list is indexed, so that what a manager does for every start, notice and response takes logarithmic time however
/// many tasks there are. In return, whoever changes a record's state or its attempt's ticks calls `Refile`. A record
/// stays at its address until it is erased. Not locked.
class TaskList {
 public:
  class WaitingWalk;

  TaskList();
  ~TaskList();

  QueuedTask& Insert(QueuedTask record);
  void Refile(const QueuedTask& record);
  void Erase(const QueuedTask& record);
  void Clear();

  size_t size() const;
  bool empty() const { return size() == 0; }

  /// The first record in list order with this id, or null.
  QueuedTask* Find(uint32_t taskid) const;
  /// How many records before this one in list order are in flight.
  size_t CountRunningAhead(const QueuedTask& record) const;

  // Selections, in list order.
  std::vector<QueuedTask*> All() const;
  std::vector<QueuedTask*> Running() const;
  /// Those whose `EarliestTimeoutTick` has come.
  std::vector<QueuedTask*> PossiblyLate(uint64_t now) const;

 private:
  /// Priority, then number of arrival, from 1.
  using Place = std::pair<int32_t, uint64_t>;
  struct Entry;
  struct Indexes;

  /// Records in flight share one lane. Those that wait are spread over the others by what can hold them back.
  using Lane = uint8_t;
  static constexpr Lane kRunningLane = 0;
  static constexpr Lane kFirstWaitingLane = 1;
  enum WaitingTrait : Lane { kIsRetry = 1, kNeedsAuth = 2, kAnyConnectionWillDo = 4 };
  static constexpr Lane kLaneCount = kFirstWaitingLane + (kIsRetry | kNeedsAuth | kAnyConnectionWillDo) + 1;
  static Lane LaneOf(const QueuedTask& record);

  const std::unique_ptr<Indexes> indexes_;
  uint64_t arrivals_ = 0;
};

/// Visits the records that are not in flight, in list order. The list may change meanwhile.
class TaskList::WaitingWalk {
 public:
  explicit WaitingWalk(const TaskList& list) : list_(list) {}

  /// Null at the end.
  QueuedTask* Next();

  /// Leaves out, from here on, the records that whatever holds this one back would hold too: those that agree with it
  /// in being a retry, in needing authentication, and in having nothing left to wait for but some connection.
  void SkipAlike(const QueuedTask& record) { skipped_.set(LaneOf(record)); }

 private:
  const TaskList& list_;
  Place visited_{INT32_MIN, 0};
  std::bitset<kLaneCount> skipped_;
};

}  // namespace norq::transport
