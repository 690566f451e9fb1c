#include "runtime/thread_local_slot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/environment.h"
#include "platform/process.h"
#include "runtime/lock.h"
#include "runtime/no_destructor.h"
#include "runtime/tick.h"

namespace norq {
namespace {

constexpr uint64_t kSweepIntervalMs = 30 * 60 * 1000;

/// Nothing unless the list can be trusted.
std::optional<std::set<int64_t>> ListLivingThreads() {
  // A listing can skip a thread when its neighbour ends at that moment, so there are two.
  auto first = platform::Env().LivingThreads();
  auto second = platform::Env().LivingThreads();
  if (!first || !second) return std::nullopt;
  first->merge(*second);
  return first->contains(current_thread_id()) ? first : std::nullopt;
}

/// The value that each thread last stored in each slot that has a cleanup.
class TssRegistry {
 public:
  static TssRegistry& Get() {
    static NoDestructor<TssRegistry> registry;
    return *registry;
  }

  /// `replaced` is what the calling thread had in the slot before.
  void Record(const ThreadLocalSlot* slot, ThreadLocalSlot::Cleanup cleanup, void* value, void* replaced) {
    const LockGuard lock(mutex_);
    Entry& entry = entries_[slot];
    entry.cleanup = cleanup;
    // The system reuses ids: a value that this thread did not store is that of a dead namesake.
    void* const recorded = std::exchange(entry.values[current_thread_id()], value);
    if (recorded != nullptr && recorded != replaced) cleanup(recorded);
    SweepDeadThreads();
  }

  void Forget(const ThreadLocalSlot* slot) {
    const LockGuard lock(mutex_);
    const auto entry = entries_.extract(slot);
    if (entry.empty()) return;
    for (const auto& [thread_id, value] : entry.mapped().values) entry.mapped().cleanup(value);
  }

 private:
  struct Entry {
    ThreadLocalSlot::Cleanup cleanup = nullptr;
    std::map<int64_t, void*> values;
  };

  void SweepDeadThreads() {
    if (last_sweep_tick_ == 0) last_sweep_tick_ = CurrentTickMs();
    if (TickSpanMs(last_sweep_tick_) < kSweepIntervalMs) return;
    last_sweep_tick_ = CurrentTickMs();

    const auto living = ListLivingThreads();
    if (!living) return;
    for (auto& [slot, entry] : entries_) {
      for (auto record = entry.values.begin(); record != entry.values.end();) {
        if (living->contains(record->first)) {
          ++record;
        } else {
          entry.cleanup(record->second);
          record = entry.values.erase(record);
        }
      }
    }
  }

  SysMutex mutex_;
  std::map<const ThreadLocalSlot*, Entry> entries_;
  uint64_t last_sweep_tick_ = 0;
};

}  // namespace

ThreadLocalSlot::~ThreadLocalSlot() {
  if (cleanup_ != nullptr) TssRegistry::Get().Forget(this);
}

bool ThreadLocalSlot::set(void* value) {
  void* const replaced = key_.Get();
  if (!key_.Set(value)) return false;
  if (cleanup_ != nullptr) TssRegistry::Get().Record(this, cleanup_, value, replaced);
  return true;
}

}  // namespace norq
