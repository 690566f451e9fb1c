#include "transport/longlink/timing_sync.h"

#include "app/host_info.h"
#include "app/network_info.h"
#include "transport/transport_logic.h"

namespace norq::transport {
namespace {

constexpr int kLoggedInIntervalMs = 90'000;
constexpr int kLoggedOutIntervalMs = 240'000;
constexpr int kInactiveIntervalMs = 600'000;
constexpr int kNoNetworkFactor = 3;

}  // namespace

TimingSync::TimingSync(ActiveLogic& active_logic)
    : active_logic_(active_logic), alarm_([this] { __OnAlarm(); }, false, kLogTag) {
  active_slot_.Connect(active_logic_.ActiveChanged, [this](bool active) { OnActiveChanged(active); });
  StartUnlessConnected(active_logic_.ActiveFlag());
}

void TimingSync::OnLongLinkStatuChanged(TLongLinkStatus status) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (status == kLongLinkConnected) {
    const LockGuard lock(mutex_);
    link_connected_ = true;
    alarm_.Cancel();
  } else if (status == kLongLinkDisconnected) {
    const int interval_ms = __SyncInterval(active_logic_.ActiveFlag());
    const LockGuard lock(mutex_);
    link_connected_ = false;
    alarm_.Start(interval_ms);
  }
}

void TimingSync::OnActiveChanged(bool active) {
  NORQ_SCOPE_LOG(LogLevel::kDebug);
  RestartIfPending(active);
}

void TimingSync::NetworkChange() { RestartIfPending(active_logic_.ActiveFlag()); }

int TimingSync::__SyncInterval(bool active) {
  int interval_ms = kInactiveIntervalMs;
  if (active) interval_ms = app::GetAccountInfo().has_account ? kLoggedInIntervalMs : kLoggedOutIntervalMs;
  return getNetInfo() == kNoNet ? interval_ms * kNoNetworkFactor : interval_ms;
}

void TimingSync::__OnAlarm() {
  NORQ_SCOPE_LOG(LogLevel::kDebug);
  if (const NetworkKind network = getNetInfo(); network != kNoNet) {
    NORQ_LOG_INFO("timing sync onRequestDoSync netinfo:%_", network);
    RequestSync();
  }
  StartUnlessConnected(active_logic_.ActiveFlag());
}

void TimingSync::RestartIfPending(bool active) {
  if (!alarm_.IsPending()) return;
  alarm_.Cancel();
  StartUnlessConnected(active);
}

void TimingSync::StartUnlessConnected(bool active) {
  const int interval_ms = __SyncInterval(active);
  const LockGuard lock(mutex_);
  if (!link_connected_) alarm_.Start(interval_ms);
}

}  // namespace norq::transport
