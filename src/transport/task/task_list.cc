#include "transport/task/task_list.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <boost/multi_index/key.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/ranked_index.hpp>
#include <boost/multi_index_container.hpp>

namespace norq::transport {

namespace mi = boost::multi_index;

/// A record with the keys under which it is filed.
struct TaskList::Entry : QueuedTask {
  Entry(QueuedTask record, uint64_t arrival)
      : QueuedTask(std::move(record)), place{task.priority, arrival}, taskid(task.taskid) {
    UpdateKeys();
  }

  static const Entry& Of(const QueuedTask& record) { return static_cast<const Entry&>(record); }

  /// The container hands out constant elements to protect their keys, none of which lies in the record.
  QueuedTask* record() const { return const_cast<Entry*>(this); }

  void UpdateKeys() {
    lane = LaneOf(*this);
    timeout_tick = EarliestTimeoutTick();
  }

  Place place;
  uint32_t taskid;
  Lane lane;
  uint64_t timeout_tick;
};

struct TaskList::Indexes {
  using Container =
      mi::multi_index_container<Entry, mi::indexed_by<mi::ranked_unique<mi::key<&Entry::lane, &Entry::place>>,
                                                      mi::ordered_unique<mi::key<&Entry::taskid, &Entry::place>>,
                                                      mi::ordered_non_unique<mi::key<&Entry::timeout_tick>>>>;

  template <class Iterator>
  static std::vector<QueuedTask*> InListOrder(Iterator first, Iterator last) {
    std::vector<QueuedTask*> records;
    for (; first != last; ++first) records.push_back(first->record());
    std::ranges::sort(records, {}, [](const QueuedTask* record) { return Entry::Of(*record).place; });
    return records;
  }

  Container entries;
  Container::nth_index<0>::type& by_lane = entries.get<0>();
  Container::nth_index<1>::type& by_id = entries.get<1>();
  Container::nth_index<2>::type& by_timeout = entries.get<2>();
};

TaskList::TaskList() : indexes_(std::make_unique<Indexes>()) {}

TaskList::~TaskList() = default;

TaskList::Lane TaskList::LaneOf(const QueuedTask& record) {
  if (record.IsRunning()) return kRunningLane;
  Lane lane = kFirstWaitingLane;
  if (record.IsRetry()) lane += kIsRetry;
  if (record.task.need_authed) lane += kNeedsAuth;
  if (record.antiavalanche_checked && record.task.channel_key == 0) lane += kAnyConnectionWillDo;
  return lane;
}

QueuedTask& TaskList::Insert(QueuedTask record) {
  return *indexes_->entries.emplace(std::move(record), ++arrivals_).first->record();
}

void TaskList::Refile(const QueuedTask& record) {
  auto& entries = indexes_->entries;
  entries.modify(entries.iterator_to(Entry::Of(record)), [](Entry& entry) { entry.UpdateKeys(); });
}

void TaskList::Erase(const QueuedTask& record) {
  auto& entries = indexes_->entries;
  entries.erase(entries.iterator_to(Entry::Of(record)));
}

void TaskList::Clear() { indexes_->entries.clear(); }

size_t TaskList::size() const { return indexes_->entries.size(); }

QueuedTask* TaskList::Find(uint32_t taskid) const {
  const auto& by_id = indexes_->by_id;
  const auto entry = by_id.lower_bound(std::tuple(taskid));
  return entry != by_id.end() && entry->taskid == taskid ? entry->record() : nullptr;
}

size_t TaskList::CountRunningAhead(const QueuedTask& record) const {
  static_assert(kRunningLane == 0, "a rank counts from the first lane");
  return indexes_->by_lane.lower_bound_rank(std::tuple(kRunningLane, Entry::Of(record).place));
}

std::vector<QueuedTask*> TaskList::All() const {
  return Indexes::InListOrder(indexes_->entries.begin(), indexes_->entries.end());
}

std::vector<QueuedTask*> TaskList::Running() const {
  const auto [first, last] = indexes_->by_lane.equal_range(std::tuple(kRunningLane));
  return Indexes::InListOrder(first, last);
}

std::vector<QueuedTask*> TaskList::PossiblyLate(uint64_t now) const {
  return Indexes::InListOrder(indexes_->by_timeout.begin(), indexes_->by_timeout.upper_bound(now));
}

QueuedTask* TaskList::WaitingWalk::Next() {
  const auto& by_lane = list_.indexes_->by_lane;
  const Entry* next = nullptr;
  for (Lane lane = kFirstWaitingLane; lane < kLaneCount; ++lane) {
    if (skipped_[lane]) continue;
    const auto entry = by_lane.upper_bound(std::tuple(lane, visited_));
    if (entry == by_lane.end()) break;
    if (entry->lane == lane && (next == nullptr || entry->place < next->place)) next = &*entry;
  }
  if (next == nullptr) return nullptr;
  visited_ = next->place;
  return next->record();
}

}  // namespace norq::transport
