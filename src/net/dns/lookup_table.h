#pragma once

#include <cstdint>
#include <map>

#include "runtime/condition.h"
#include "runtime/no_destructor.h"
#include "runtime/thread.h"

namespace norq {

/// Look-ups that may hang in the system, each on a worker thread that nobody joins. The caller owns the record and
/// waits for it; the worker reaches it only by an id that is never reused, so a late one finds nothing.
///
/// `Record::pending()`, which is called under the table's lock, says whether the caller goes on waiting.
template <class Record>
class LookupTable {
 public:
  using Id = uint64_t;
  enum class Outcome { kSettled, kTimedOut, kNoWorker };

  /// Never destroyed, because workers outlive everything.
  static LookupTable& Get() {
    static NoDestructor<LookupTable> table;
    return *table;
  }

  /// Starts `worker` for `record` and waits until that is no longer pending. A time-out of 0 always runs out.
  /// Afterwards no other thread touches the record.
  Outcome Run(Record& record, void (*worker)(Id), uint64_t timeout_ms) {
    LockGuard lock(mutex_);
    if (!record.pending()) return Outcome::kSettled;
    const Id id = ++last_id_;
    if (Thread([worker, id] { worker(id); }).start() != 0) return Outcome::kNoWorker;
    records_.emplace(id, &record);
    const bool settled =
        timeout_ms != 0 && changed_.wait_until(lock, DeadlineAfterMs(timeout_ms), [&] { return !record.pending(); });
    records_.erase(id);
    return settled ? Outcome::kSettled : Outcome::kTimedOut;
  }

  /// For a worker: calls `visit` with its record, under the lock. False when its caller no longer waits for it.
  template <class Visit>
  bool WithPending(Id id, Visit visit) {
    LockGuard lock(mutex_);
    const auto found = records_.find(id);
    if (found == records_.end() || !found->second->pending()) return false;
    visit(*found->second);
    if (!found->second->pending()) changed_.wake_all(lock);
    return true;
  }

  /// Calls `visit` with every record, under the lock.
  template <class Visit>
  void WithEach(Visit visit) {
    LockGuard lock(mutex_);
    for (const auto& [id, record] : records_) visit(*record);
    changed_.wake_all(lock);
  }

 private:
  SysMutex mutex_;
  Condition changed_;
  std::map<Id, Record*> records_;
  Id last_id_ = 0;
};

}  // namespace norq
