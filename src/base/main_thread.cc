#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <norq/main_thread.h>

#include "runtime/no_destructor.h"
#include "runtime/thread.h"

namespace norq::base {
namespace {

using Dispatcher = std::function<void(std::function<void()>)>;

// Keeps the deadline of a host that waits "for ever" within the clock's range.
constexpr std::chrono::milliseconds kLongestWait = std::chrono::hours(24 * 365);

/// The work for the main thread. It stays here until it runs, also with a dispatcher, which is only handed a call that
/// runs the queue up to one function. So the order holds across threads and across a change of dispatcher.
class MainThreadQueue {
 public:
  static MainThreadQueue& instance() {
    static NoDestructor<MainThreadQueue> queue;
    return *queue;
  }

  void post(std::function<void()> function) {
    std::unique_lock lock(mutex_);
    waiting_.push_back(std::move(function));
    const uint64_t ticket = lastTicket();
    const std::shared_ptr<Dispatcher> dispatcher = dispatcher_;
    lock.unlock();
    if (dispatcher) {
      dispatch(*dispatcher, ticket);
    } else {
      posted_.notify_one();
    }
  }

  size_t run(std::chrono::milliseconds maxWait) {
    std::unique_lock lock(mutex_);
    // The wait belongs to the host's loop, so it is in real time and not on the library's clock.
    if (maxWait.count() > 0) {
      posted_.wait_for(lock, std::min(maxWait, kLongestWait), [this] { return !waiting_.empty(); });
    }
    const uint64_t ticket = lastTicket();
    lock.unlock();
    return runUpTo(ticket);
  }

  void setDispatcher(Dispatcher function) {
    const auto dispatcher = function ? std::make_shared<Dispatcher>(std::move(function)) : nullptr;
    std::unique_lock lock(mutex_);
    const std::shared_ptr<Dispatcher> releasedUnlocked = std::exchange(dispatcher_, dispatcher);
    const uint64_t first = taken_ + 1;
    const uint64_t last = lastTicket();
    lock.unlock();
    for (uint64_t ticket = first; dispatcher && ticket <= last; ++ticket) dispatch(*dispatcher, ticket);
  }

 private:
  /// A function's ticket is its place, from 1, among all that were ever posted.
  uint64_t lastTicket() const { return taken_ + waiting_.size(); }

  /// Should the dispatcher throw or lose the call, the function runs with the next one.
  void dispatch(const Dispatcher& dispatcher, uint64_t ticket) {
    RunGuarded([&] { dispatcher([this, ticket] { runDispatched(ticket); }); });
  }

  /// Calls may come out of turn, so the function that throws may be an earlier one, whose own call will find nothing.
  void runDispatched(uint64_t ticket) {
    try {
      runUpTo(ticket);
    } catch (...) {
      std::unique_lock lock(mutex_);
      const std::shared_ptr<Dispatcher> dispatcher = taken_ < ticket ? dispatcher_ : nullptr;
      lock.unlock();
      if (dispatcher) dispatch(*dispatcher, ticket);
      throw;
    }
  }

  /// Takes one function at a time, so that each may throw or run the queue itself.
  size_t runUpTo(uint64_t ticket) {
    size_t count = 0;
    while (const std::function<void()> function = takeUpTo(ticket)) {
      function();
      ++count;
    }
    return count;
  }

  std::function<void()> takeUpTo(uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    if (taken_ >= ticket) return nullptr;
    std::function<void()> function = std::move(waiting_.front());
    waiting_.pop_front();
    ++taken_;
    return function;
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> waiting_;
  uint64_t taken_ = 0;
  std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace

size_t runMainThreadTasks(std::chrono::milliseconds max_wait) { return MainThreadQueue::instance().run(max_wait); }

void setMainThreadDispatcher(std::function<void(std::function<void()>)> dispatcher) {
  MainThreadQueue::instance().setDispatcher(std::move(dispatcher));
}

void postToMainThread(std::function<void()> function) {
  if (function) MainThreadQueue::instance().post(std::move(function));
}

}  // namespace norq::base
