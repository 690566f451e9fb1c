#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "runtime/thread_local_slot.h"

namespace norq {

/// A C string for each thread, which stays usable while the thread ends and the process exits.
class ThreadText {
 public:
  static constexpr size_t kLongest = 4095;

  /// The calling thread's text; null when it has none.
  const char* Get() const { return static_cast<const char*>(slot_.get()); }

  /// Stores `text`, cut to `kLongest`, and returns the copy; "" when there is no memory for it.
  const char* Set(std::string_view text) {
    auto* block = static_cast<char*>(slot_.get());
    if (block == nullptr) {
      block = static_cast<char*>(std::malloc(kLongest + 1));
      if (block == nullptr || !slot_.set(block)) {
        std::free(block);
        return "";
      }
    }
    block[text.copy(block, kLongest)] = '\0';
    return block;
  }

  void Clear() {
    void* const block = slot_.get();
    if (slot_.set(nullptr)) std::free(block);
  }

 private:
  ThreadLocalSlot slot_{[](void* block) { std::free(block); }};
};

}  // namespace norq
