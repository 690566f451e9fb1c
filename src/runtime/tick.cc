#include "runtime/tick.h"

namespace norq {
namespace {

constexpr uint64_t kStampAtLoad = 2'000'000'000;

uint64_t LoadTick() {
  static const uint64_t tick = CurrentTickMs();
  return tick;
}

[[maybe_unused]] const uint64_t load_tick = LoadTick();

}  // namespace

TickCount64& TickCount64::Refresh() {
  value_ = kStampAtLoad + TickSpanMs(LoadTick());
  return *this;
}

}  // namespace norq
