#pragma once

#include <optional>

namespace norq::platform {

/// One pointer for each thread, null at first. The system does nothing with the pointer of a thread that ends.
class ThreadKey {
 public:
  ThreadKey();
  ~ThreadKey();
  ThreadKey(const ThreadKey&) = delete;
  ThreadKey& operator=(const ThreadKey&) = delete;

  void* Get() const;
  /// False when the system has run out of keys or memory.
  bool Set(void* value);

 private:
  std::optional<unsigned> key_;
};

}  // namespace norq::platform
