#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include <norq/main_thread.h>

namespace norq::base {

/// The base of an object that calls the host on the main thread. `Self` is always owned by a `std::shared_ptr`.
///
/// The host may destroy the service from inside any such call. The object then outlives its owner until the call has
/// returned, but it is retired: whoever called the host checks `retired` before touching anything else.
template <typename Self>
class MainThreadObject : public std::enable_shared_from_this<Self> {
 public:
  /// Any thread.
  bool retired() const { return retired_; }

  /// From now on nothing that this object has posted, or posts, runs. Main thread.
  void retire() { retired_ = true; }

  /// Runs `function` later on the main thread, unless the object is gone or retired by then. The object is kept alive
  /// while the function runs, not while it waits, so the function may capture `this`. Any thread.
  template <typename Function>
  void post(Function function) {
    postToMainThread([weak = this->weak_from_this(), function = std::move(function)] {
      if (const std::shared_ptr<Self> self = weak.lock(); self && !self->retired()) function();
    });
  }

 protected:
  /// Makes two calls to the host. The second is dropped when the first destroys the service, and posted when the first
  /// throws, so that an exception costs no result.
  template <typename First, typename Second>
  void callInTurn(const First& first, Second second) {
    const std::shared_ptr<Self> keepAlive = this->shared_from_this();
    try {
      first();
    } catch (...) {
      post(std::move(second));
      throw;
    }
    if (!retired()) second();
  }

 private:
  std::atomic<bool> retired_{false};
};

}  // namespace norq::base
