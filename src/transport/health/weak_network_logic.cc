/*
 * Reduces connects, response pieces and finished tasks to one atomic flag that says whether a weak
 * period runs. The flag is changed by exchange, so only the caller that really flips it logs, even
 * when several threads report at once.
 */
#include "transport/health/weak_network_logic.h"

#include <cstdint>

#include "app/active_logic.h"
#include "log/log.h"
#include "runtime/shared_singleton.h"
#include "transport/task/queued_task.h"

namespace norq::transport {
namespace {

constexpr int kWeakRttMs = 2000;
constexpr int kWeakPkgSpanMs = 2000;
constexpr uint64_t kWeakTaskMs = 5000;
constexpr uint64_t kHealthyTaskMs = 600;

bool InForeground() { return SharedSingleton<ActiveLogic>::Get()->ForegroundFlag(); }

}  // namespace

WeakNetworkLogic::WeakNetworkLogic() {
  foreground_slot_.Connect(SharedSingleton<ActiveLogic>::Get()->ForegroundChanged,
                           [this](bool foreground) { __SignalForeground(foreground); });
}

// An `index` of 1 is weak at any round trip; at `index` 0, 2000 ms is not yet weak and 2001 ms is.
// A good connect does not end a period.
void WeakNetworkLogic::OnConnectEvent(bool success, int rtt_ms, int index) {
  if (!InForeground()) return;
  if (!success) {
    EndPeriod();  // No network at all is not a weak one.
  } else if ((index > 0 || rtt_ms > kWeakRttMs) && StartPeriod()) {
    NORQ_LOG_INFO("weak network rtt:%_, index:%_", rtt_ms, index);
  }
}

void WeakNetworkLogic::OnPkgEvent(bool /*first_package*/, int span_ms) {
  if (span_ms > kWeakPkgSpanMs && InForeground() && StartPeriod()) NORQ_LOG_INFO("weak network span:%_", span_ms);
}

void WeakNetworkLogic::OnTaskEvent(const QueuedTask& record) {
  if (!InForeground()) return;
  const ErrCmdType type = record.end_err_type;
  // A successful task starts a period from 5000 ms, ends one below 600 ms and changes nothing in
  // between. A failed one is weak only off the first address, and not for a codec error.
  const uint64_t duration_ms = record.end_tick - record.start_tick;
  const bool weak =
      type == kEctOK ? duration_ms >= kWeakTaskMs : type != kEctCodec && record.attempt.profile->index > 0;
  if (weak && StartPeriod()) NORQ_LOG_INFO("weak network errtype:%_", type);
  if (type == kEctOK && duration_ms < kHealthyTaskMs) EndPeriod();
}

// Events in the background are ignored, so a period left open here could not end until the return.
void WeakNetworkLogic::__SignalForeground(bool foreground) {
  if (!foreground) EndPeriod();
}

void WeakNetworkLogic::EndPeriod() {
  if (in_weak_period_.exchange(false)) NORQ_LOG_INFO("weak network end");
}

}  // namespace norq::transport
