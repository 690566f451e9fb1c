#include "runtime/random.h"

#include <chrono>
#include <cstdint>

#include "platform/process.h"

namespace norq {

std::minstd_rand& RandomEngine() {
  thread_local std::minstd_rand engine = [] {
    std::seed_seq seed{int64_t{std::chrono::steady_clock::now().time_since_epoch().count()}, current_thread_id()};
    return std::minstd_rand(seed);
  }();
  return engine;
}

size_t RandomBelow(size_t bound) { return std::uniform_int_distribution<size_t>(0, bound - 1)(RandomEngine()); }

}  // namespace norq
