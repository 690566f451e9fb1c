/*
 * Runs a repeating check on the queue's thread and leaves the slow part, a look-up and a probe, to
 * one worker. The queue's thread resets the breaker and the resolvers, starts the worker, and
 * later uses the same two to cut it short. A probe that succeeds clears the history of its address
 * and then calls `fun_time_check_suc_` on the worker. Starting, stopping and cancelling all take
 * effect on the queue's thread, which keeps them in order with the check.
 */
#include "transport/health/net_source_timer_check.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/active_logic.h"
#include "log/log.h"
#include "net/socket/socket_helpers.h"
#include "runtime/random.h"
#include "transport/address/net_source.h"
#include "transport/health/long_link_speed_test_item.h"
#include "transport/longlink/long_link.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

// One check every 150,000 ms makes 24 in an hour, so the steady timer alone stays below this
// limit.
constexpr int kLimitCount = 30;
constexpr uint64_t kLimitWindowMs = 3'600'000;

bool IsFallback(IpSourceKind source) { return source == IpSourceKind::ProxyIP || source == IpSourceKind::BackupIP; }

}  // namespace

NetSourceTimerCheck::NetSourceTimerCheck(NetSource* net_source, ActiveLogic& active_logic, LongLink& long_link,
                                         mq::QueueId_t queue)
    : net_source_(net_source),
      frequency_limit_(kLimitCount, kLimitWindowMs),
      long_link_(long_link),
      handler_(mq::RegisterAsyncHandler(queue)) {
  NORQ_ASSERT(breaker_.IsCreateSuc(), "create breaker fail");
  NORQ_LOG_INFO("handler:(%_,%_)", handler_.id().queue, handler_.id().seq);
  // Connected before the flag is read, so that an activation between the two is not missed. If
  // both ask for a start, the second finds the repeating check in place and does nothing.
  active_slot_.Connect(active_logic.ActiveChanged, [this](bool active) { __OnActiveChanged(active); });
  if (active_logic.ActiveFlag()) __StartCheck();
}

// The order matters. With the signal and the handler gone, no call can start another probe; only
// then is the running one broken and joined. Broken earlier, it could be followed by a new probe
// that resets the breaker, and the join would wait for that one.
NetSourceTimerCheck::~NetSourceTimerCheck() {
  active_slot_.Disconnect();
  handler_.ReleaseAndWait();
  BreakProbe();
  thread_.join();
}

// Moves to the queue's thread first, because a break from elsewhere could fall between the resets
// in `__Check` and the start of the worker, and be lost.
void NetSourceTimerCheck::CancelConnect() {
  if (!handler_.OnQueueThread()) {
    mq::PostNamedCall(
        handler_.id(), [this] { CancelConnect(); }, mq::kNoKind, NORQ_CALL_NAME);
    return;
  }
  NORQ_SCOPE_LOG(LogLevel::kInfo);
  BreakProbe();
}

// Posts even when already on the queue's thread, so a change does not overtake one posted before
// it.
void NetSourceTimerCheck::__OnActiveChanged(bool active) {
  const auto follow = [this, active] {
    NORQ_LOG_DEBUG("_is_active:%0", active);
    active ? __StartCheck() : __StopCheck();
  };
  mq::PostNamedCall(handler_.id(), follow, mq::kNoKind, NORQ_CALL_NAME);
}

void NetSourceTimerCheck::__StartCheck() {
  if (!handler_.OnQueueThread()) {
    mq::PostNamedCall(
        handler_.id(), [this] { __StartCheck(); }, mq::kNoKind, NORQ_CALL_NAME);
    return;
  }
  NORQ_SCOPE_LOG(LogLevel::kDebug);
  if (asyncpost_ != mq::KInvalidPost) return;
  asyncpost_ = mq::PostNamedCall(handler_.id(), [this] { __Check(); }, mq::kNoKind, "NetSourceTimerCheck::__Check()",
                                 {mq::kPeriod, kCheckIntervalMs, kCheckIntervalMs});
}

void NetSourceTimerCheck::__StopCheck() {
  NORQ_SCOPE_LOG(LogLevel::kDebug);
  if (asyncpost_ == mq::KInvalidPost) return;
  mq::CancelPost(std::exchange(asyncpost_, mq::KInvalidPost));
  BreakProbe();
  // Blocks the queue's thread until the worker has returned. A success callback that waited for
  // the queue would therefore deadlock here.
  thread_.join();
}

void NetSourceTimerCheck::__Check() {
  const LongLink::ProfilePtr profile = long_link_.SharedProfile();
  if (!IsFallback(profile->ip_type) || IsProbing()) return;
  if (!frequency_limit_.Check()) {
    NORQ_LOG_WARN("frequency limit");
    return;
  }
  // A breaker that could not be created before gets another try at each check. Without one a
  // waiting probe could not be interrupted, so none is started.
  if (!breaker_.IsCreateSuc() && !breaker_.Create()) {
    NORQ_ASSERT_FAILED("false", "break error!");
    return;
  }

  // Reset here and not on the worker, which could wipe out a cancel that comes right after this check.
  breaker_.Reset();
  resolvers_.Reset();
  NORQ_LOG_DEBUG("current host:%0", profile->host);
  thread_.start([this, host = profile->host] { __Run(host); });
}

// The worker may be in the look-up or in the select, and each needs its own interruption: the
// first call ends the look-up, the second wakes the select.
void NetSourceTimerCheck::BreakProbe() {
  if (!IsProbing()) return;
  resolvers_.Cancel();
  if (!breaker_.Trigger()) NORQ_LOG_ERROR("write into pipe error");
}

void NetSourceTimerCheck::__Run(const std::string& host) {
  if (!__TryConnnect(host)) return;
  NORQ_ASSERT(fun_time_check_suc_);
  if (fun_time_check_suc_) fun_time_check_suc_();
}

bool NetSourceTimerCheck::__TryConnnect(const std::string& host) {
  const std::vector<std::string> ips = resolvers_.Resolve(host).ips;
  // The link's address is read again, since the link may have moved during the look-up. If the
  // host still resolves to it, there is nothing better to probe.
  if (ips.empty() || std::find(ips.begin(), ips.end(), long_link_.SharedProfile()->ip) != ips.end()) return false;

  const std::vector<uint16_t> ports = NetSource::GetLongLinkPorts();
  if (ports.empty()) {
    NORQ_LOG_ERROR("get ports empty!");
    return false;
  }

  // The ip is drawn first, which the arguments of one call would not ensure.
  const std::string& ip = ips[RandomBelow(ips.size())];
  LongLinkSpeedTestItem probe(ip, ports[RandomBelow(ports.size())]);
  DriveProbe(probe);
  probe.Close();
  // A time-out or a break leaves the probe in an unfinished state, so success is tested for and
  // not the absence of failure.
  if (probe.State() != kProbeSucceeded) return false;
  net_source_->RemoveIpHistory(probe.Ip());
  return true;
}

// `kProbeWaitMs` bounds each wait and not the whole probe: connecting, sending and awaiting the
// reply can each take almost 10 seconds.
void NetSourceTimerCheck::DriveProbe(LongLinkSpeedTestItem& probe) {
  SocketSelect select(breaker_);
  while (!probe.Finished()) {
    select.Reset();
    probe.HandleSetFD(select);
    const int ready = select.Select(kProbeWaitMs);

    if (ready == 0) {
      NORQ_LOG_ERROR("time out");
      return;
    }
    if (ready < 0)
      NORQ_LOG_ERROR("select errror, ret:%0, strerror(errno):%1", ready, socket_error_text(select.LastError()));
    if (select.BreakerFailed()) {
      NORQ_LOG_ERROR("pipe exception");
      return;
    }
    if (select.WasBroken()) {
      NORQ_LOG_WARN("FD_ISSET(pipe_[0], &readfd)");
      return;
    }
    // Another cycle would fail at once as well, for ever.
    if (ready < 0) return;
    probe.HandleFDISSet(select);
  }
}

}  // namespace norq::transport
