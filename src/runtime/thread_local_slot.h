#pragma once

#include "platform/thread_key.h"

namespace norq {

/// One pointer for each thread. What an ended thread left behind is cleaned up later, by a thread that stores a value;
/// this happens at most every 30 minutes. So, unlike a `thread_local` object, a value is still there while its thread
/// runs destructors and exit handlers.
class ThreadLocalSlot {
 public:
  /// Takes null too. It runs under a lock that all slots share, so it must not use a slot, nor log.
  using Cleanup = void (*)(void* value);

  explicit ThreadLocalSlot(Cleanup cleanup = nullptr) : cleanup_(cleanup) {}
  /// Cleans up the values of all threads.
  ~ThreadLocalSlot();

  /// The calling thread's value; null when it has stored none.
  void* get() const { return key_.Get(); }
  /// Replaces the calling thread's value without cleaning it up. On false, `value` is still the caller's.
  bool set(void* value);

 private:
  platform::ThreadKey key_;
  const Cleanup cleanup_;
};

}  // namespace norq
