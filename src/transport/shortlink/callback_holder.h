#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "queue/message_queue.h"
#include "runtime/auto_buffer.h"
#include "runtime/lock.h"

namespace norq::transport {

template <class Signature>
class CallbackHolder;

/// A callback that runs either on the calling thread or, posted, on a handler's queue. Any thread may use it.
template <class... Args>
class CallbackHolder<void(Args...)> {
 public:
  using Function = std::function<void(Args...)>;

  /// Posted calls have the kind `KindOf(owner)`, by which the handler's side cancels them.
  explicit CallbackHolder(const void* owner) : kind_(MessageQueue::KindOf(owner)) {}

  /// With the zero handler, `function` runs on the calling thread.
  void Set(Function function, const MessageQueue::HandlerId_t& handler = {}) {
    auto target = std::make_shared<const Target>(Target{std::move(function), handler});
    const LockGuard lock(mutex_);
    target_.swap(target);
  }

  bool IsSet() const { return CurrentTarget() != nullptr; }

  /// Does nothing until `Set`. A posted call takes `AutoBuffer` arguments over and copies the others.
  void operator()(Args... args) const {
    const std::shared_ptr<const Target> target = CurrentTarget();
    if (target == nullptr) return;
    if (target->handler == MessageQueue::HandlerId_t{}) {
      target->function(args...);
      return;
    }
    auto call = [target, kept = std::tuple<std::decay_t<Args>...>(Keep(args)...)]() mutable {
      std::apply(target->function, kept);
    };
    MessageQueue::PostNamedCall(target->handler, std::move(call), kind_, "default_name");
  }

 private:
  struct Target {
    Function function;
    MessageQueue::HandlerId_t handler;
  };

  static AutoBuffer&& Keep(AutoBuffer& buffer) { return std::move(buffer); }
  static const auto& Keep(const auto& value) { return value; }

  std::shared_ptr<const Target> CurrentTarget() const {
    const LockGuard lock(mutex_);
    return target_;
  }

  const MessageQueue::MessageKind kind_;
  mutable SysMutex mutex_;
  std::shared_ptr<const Target> target_;
};

}  // namespace norq::transport
