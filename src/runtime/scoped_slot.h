#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace norq {

/// Owns one connection to a signal that other threads emit. A signal's own disconnect leaves a running call running;
/// this one waits for it, so the slot's object can be destroyed next. Calls of the slot do not overlap.
class ScopedSlot {
 public:
  ScopedSlot() = default;
  ~ScopedSlot() { Disconnect(); }
  ScopedSlot(const ScopedSlot&) = delete;
  ScopedSlot& operator=(const ScopedSlot&) = delete;

  template <class Signal, class Slot>
  void Connect(Signal& signal, Slot slot) {
    Disconnect();
    gate_ = std::make_shared<Gate>();
    auto connection = signal.connect([gate = gate_, slot = std::move(slot)](auto&&... args) {
      const std::lock_guard lock(gate->mutex);
      if (gate->open) slot(std::forward<decltype(args)>(args)...);
    });
    disconnect_ = [connection] { connection.disconnect(); };
  }

  /// Afterwards the slot runs on no other thread and is never called again. May be called from within the slot.
  void Disconnect() {
    const std::shared_ptr<Gate> gate = std::exchange(gate_, nullptr);
    if (!gate) return;
    disconnect_();
    const std::lock_guard lock(gate->mutex);
    gate->open = false;
  }

 private:
  struct Gate {
    std::recursive_mutex mutex;
    bool open = true;
  };

  std::shared_ptr<Gate> gate_;
  std::function<void()> disconnect_;
};

}  // namespace norq
