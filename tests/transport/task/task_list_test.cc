/*
 * Applies the same random edits to a `TaskList` and to a sorted vector, then requires both to give
 * the same answers in the same order. The vector holds pointers to the list's own records, so a
 * match means the very same objects and not just equal ones. One test compares all the queries
 * after each edit, the other compares what a walk has left after a skip. The generator has a fixed
 * seed, so a failing step comes up again on the next run.
 */
#include "transport/task/task_list.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/tick.h"
#include "support/manual_clock.h"

namespace norq::transport {
namespace {

using Records = std::vector<QueuedTask*>;

Records Where(Records records, auto keep) {
  std::erase_if(records, [&](const QueuedTask* record) { return !keep(*record); });
  return records;
}

Records Rest(TaskList::WaitingWalk walk) {
  Records records;
  while (QueuedTask* record = walk.Next()) records.push_back(record);
  return records;
}

/// Changes a list at random beside a plain vector that is sorted and searched the obvious way.
class TaskListTest : public testing::Test {
 protected:
  int Below(size_t limit) { return static_cast<int>(random_() % limit); }

  void Insert() {
    Task task(Below(40));
    // One record in ten gets the lowest possible priority, the rest -1 to 2, so that ties are
    // common.
    task.priority = Below(10) == 0 ? INT32_MIN : Below(4) - 1;
    task.need_authed = Below(2);
    task.channel_key = Below(2);
    task.retrycount = 3;
    task.server_process_cost = Below(2) * 20'000;
    // The model keeps this address for as long as the record is listed, so later inserts and
    // refiles must not move the record.
    model_.push_back(&list_.Insert(QueuedTask(task)));
    // The new record is last before the sort, and a stable sort leaves it behind those of equal
    // priority.
    std::ranges::stable_sort(model_, {}, [](const QueuedTask* record) { return record->task.priority; });
  }

  void Advance(QueuedTask& record) {
    if (!record.antiavalanche_checked) {
      record.antiavalanche_checked = true;
    } else if (!record.IsRunning()) {
      record.running_id = 1;
      record.attempt.first_pkg_timeout = 12'000;
      record.attempt.rw_timeout = 17'333;
    } else if (record.attempt.last_sent_tick == 0) {
      record.attempt.last_sent_tick = CurrentTickMs();
    } else if (Below(3) != 0) {
      record.attempt.last_recv_tick = CurrentTickMs();
    } else {
      --record.retries_left;
      record.ResetAttempt();
    }
    // The fields above are changed directly, so the list has to refile the record before it is
    // queried again.
    list_.Refile(record);
  }

  void ChangeAtRandom() {
    const int action = Below(10);
    // With 40 records, actions 0 and 1 fall through to `Advance`, which keeps the list from
    // growing further.
    if (model_.empty() || (action < 2 && model_.size() < 40)) return Insert();
    QueuedTask* record = model_[Below(model_.size())];
    if (action < 9) return Advance(*record);
    list_.Erase(*record);
    std::erase(model_, record);
  }

  void CompareWithModel() {
    ASSERT_EQ(list_.All(), model_);
    ASSERT_EQ(list_.Running(), Where(model_, [](auto& record) { return record.IsRunning(); }));
    ASSERT_EQ(Rest(TaskList::WaitingWalk(list_)), Where(model_, [](auto& record) { return !record.IsRunning(); }));
    ASSERT_EQ(list_.PossiblyLate(CurrentTickMs()), Where(model_, [now = CurrentTickMs()](auto& record) {
                return record.IsOutOfTime(now) || record.IsFirstPkgLate(now) || record.IsNextPkgLate(now) ||
                       record.IsReadWriteLate(now);
              }));

    size_t running = 0;
    for (const QueuedTask* record : model_) {
      // Compared before the record itself is added, since a running record does not count as ahead
      // of itself.
      ASSERT_EQ(list_.CountRunningAhead(*record), running);
      running += record->IsRunning();
    }

    const uint32_t id = Below(40);
    const Records namesakes = Where(model_, [id](auto& record) { return record.task.taskid == id; });
    // Up to 40 records share 40 ids, so duplicates occur, and the first in list order must be
    // found.
    ASSERT_EQ(list_.Find(id), namesakes.empty() ? nullptr : namesakes.front());
  }

  test::ManualClock clock_;
  std::mt19937 random_{7};
  TaskList list_;
  Records model_;
};

TEST_F(TaskListTest, EveryIndexAgreesWithAPlainSortedList) {
  for (int step = 0; step < 3000; ++step) {
    ChangeAtRandom();
    clock_.Advance(Below(400));
    ASSERT_NO_FATAL_FAILURE(CompareWithModel()) << "step " << step;
  }
}

TEST_F(TaskListTest, AWalkSkipsExactlyTheRecordsThatAreAlike) {
  const auto traits = [](const QueuedTask& record) {
    return std::tuple(record.IsRetry(), record.task.need_authed,
                      record.antiavalanche_checked && record.task.channel_key == 0);
  };
  for (int step = 0; step < 3000; ++step) {
    ChangeAtRandom();
    TaskList::WaitingWalk walk(list_);
    const QueuedTask* held = walk.Next();
    if (held == nullptr) continue;
    walk.SkipAlike(*held);
    // Searching the whole model is enough: `held` was the first waiting record, so no waiting
    // record with other traits can precede it.
    ASSERT_EQ(Rest(walk),
              Where(model_, [&](auto& record) { return !record.IsRunning() && traits(record) != traits(*held); }));
  }
}

}  // namespace
}  // namespace norq::transport
