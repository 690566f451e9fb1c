#include "transport/longlink/long_link_connect_monitor.h"

#include <array>

#include "app/host_info.h"
#include "app/network_info.h"
#include "runtime/random.h"
#include "transport/longlink/long_link.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

enum ActivityState : size_t {
  kStateForegroundRecent,
  kStateForegroundMinutes,
  kStateForegroundLong,
  kStateBackground,
  kStateInactive,
  kActivityStateCount,
};

constexpr uint64_t kForegroundMinutesMs = 60'000;
constexpr uint64_t kForegroundLongMs = 600'000;

/// Seconds, by `ConnectKind` and `ActivityState`.
constexpr std::array<std::array<uint32_t, kActivityStateCount>, 3> kConnectIntervalTable = {{
    {5, 10, 20, 30, 300},
    {15, 30, 240, 300, 600},
    {0, 0, 0, 0, 0},
}};

constexpr uint32_t kInactiveWithoutAccountSeconds = 7 * 24 * 60 * 60;
constexpr uint32_t kNoNetworkExtraSeconds = 200;
constexpr uint32_t kNoNetworkFactor = 3;
constexpr uint32_t kNoAccountFactor = 2;
constexpr uint32_t kNoAccountExtraSeconds = 300;
/// Keeps the clients that one outage dropped from all coming back in the same second.
constexpr uint32_t kSpreadSeconds = 20;

constexpr int kDelayAfterLossMs = 500;

ActivityState CurrentState(const ActiveLogic& active_logic) {
  if (!active_logic.ActiveFlag()) return kStateInactive;
  if (!active_logic.ForegroundFlag()) return kStateBackground;
  const uint64_t span = TickSpanMs(active_logic.ForegroundChangeTick());
  if (span >= kForegroundLongMs) return kStateForegroundLong;
  return span >= kForegroundMinutesMs ? kStateForegroundMinutes : kStateForegroundRecent;
}

}  // namespace

uint32_t __Interval(ConnectKind kind, const ActiveLogic& active_logic) {
  const ActivityState state = CurrentState(active_logic);
  uint32_t interval = kConnectIntervalTable[kind][state];
  if (kind != kConnectAuto || (state != kStateInactive && state != kStateForegroundLong)) return interval;

  const bool has_account = !app::GetAccountInfo().username.empty();
  if (state == kStateInactive && !has_account) {
    interval = kInactiveWithoutAccountSeconds;
    NORQ_LOG_WARN("no account info and inactive, interval:%_", interval);
  } else if (getNetInfo() == kNoNet) {
    interval = (interval + kNoNetworkExtraSeconds) * kNoNetworkFactor;
    NORQ_LOG_INFO("no net, interval:%0", interval);
  } else if (!has_account) {
    interval = interval * kNoAccountFactor + kNoAccountExtraSeconds;
    NORQ_LOG_INFO("no account info, interval:%0", interval);
  } else {
    interval += static_cast<uint32_t>(RandomBelow(kSpreadSeconds));
  }
  return interval;
}

LongLinkConnectMonitor::LongLinkConnectMonitor(ActiveLogic& active_logic, LongLink& longlink, mq::QueueId_t queue)
    : active_logic_(active_logic),
      longlink_(longlink),
      async_handler_(mq::RegisterAsyncHandler(queue)),
      alarm_([this] { __AutoIntervalConnect(); }, queue, kLogTag) {
  NORQ_LOG_INFO("handler:(%_,%_)", async_handler_.id().queue, async_handler_.id().seq);
  active_slot_.Connect(active_logic_.ActiveChanged, [this](bool active) { __OnSignalActive(active); });
  foreground_slot_.Connect(active_logic_.ForegroundChanged, [this](bool now) { __OnSignalForeground(now); });
  status_slot_.Connect(longlink_.StatusSignal, [this](TLongLinkStatus status) { __OnLongLinkStatuChanged(status); });
}

LongLinkConnectMonitor::~LongLinkConnectMonitor() {
  status_slot_.Disconnect();
  foreground_slot_.Disconnect();
  active_slot_.Disconnect();
  async_handler_.ReleaseAndWait();
}

bool LongLinkConnectMonitor::ConnectForTask() {
  __IntervalConnect(kConnectForTask);
  return longlink_.ConnectStatus() == kLongLinkConnected;
}

bool LongLinkConnectMonitor::NetworkChange() {
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  longlink_.Disconnect(kDisconnectNetworkChange);
  return __IntervalConnect(kConnectNetworkChange) == 0;
}

void LongLinkConnectMonitor::__OnSignalActive(bool /*active*/) {
  mq::PostNamedCall(
      async_handler_.id(), [this] { __AutoIntervalConnect(); }, mq::kNoKind, NORQ_CALL_NAME);
}

void LongLinkConnectMonitor::__OnSignalForeground(bool /*foreground*/) {
  mq::PostNamedCall(
      async_handler_.id(), [this] { __AutoIntervalConnect(); }, mq::kNoKind, NORQ_CALL_NAME);
}

void LongLinkConnectMonitor::__OnLongLinkStatuChanged(TLongLinkStatus status) {
  alarm_.Cancel();
  if (HasEnded(status)) {
    alarm_.Start(kDelayAfterLossMs);
  } else if (status == kLongLinkConnected) {
    NORQ_LOG_INFO("cancel auto connect");
  }
}

uint64_t LongLinkConnectMonitor::__AutoIntervalConnect() {
  alarm_.Cancel();
  const uint64_t remaining_ms = __IntervalConnect(kConnectAuto);
  if (remaining_ms != 0) {
    NORQ_LOG_INFO("start auto connect after:%0", remaining_ms);
    alarm_.Start(static_cast<int>(remaining_ms));
  }
  return remaining_ms;
}

uint64_t LongLinkConnectMonitor::__IntervalConnect(ConnectKind kind) {
  const TLongLinkStatus status = longlink_.ConnectStatus();
  if (status == kLongLinkConnecting || status == kLongLinkConnected) return 0;

  const uint64_t interval = uint64_t{__Interval(kind, active_logic_)} * 1000;
  const uint64_t posttime = TickSpanMs(longlink_.SharedProfile()->start_tick);
  if (posttime < interval) return interval - posttime;

  bool started = false;
  const bool connected = longlink_.StartConnect(&started);
  NORQ_LOG_INFO("made interval connect interval:%0, posttime:%_, newone:%_, connectstatus:%_, ret:%_", interval,
                posttime, started, longlink_.ConnectStatus(), connected);
  return 0;
}

}  // namespace norq::transport
