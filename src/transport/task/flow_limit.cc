#include "transport/task/flow_limit.h"

#include <algorithm>

#include "log/log.h"

namespace norq::transport {
namespace {

constexpr uint64_t kActiveBytesPerSecond = 2330;
constexpr uint64_t kInactiveBytesPerSecond = 582;

uint64_t FunnelSpeed(bool active) { return active ? kActiveBytesPerSecond : kInactiveBytesPerSecond; }

}  // namespace

FlowLimit::FlowLimit(bool active) : funnel_speed_(FunnelSpeed(active)) {}

bool FlowLimit::Check(const Task& task, size_t length) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  if (!task.limit_flow) return true;

  __FlashCurVol();
  if (cur_funnel_vol_ + length > MAX_VOL) {
    NORQ_LOG_ERROR(
        "Task Info: ptr=%_, cmdid=%_, need_authed=%_, cgi:%_, channel_select=%_, limit_flow=%_, "
        "cur_funnel_vol_(%_)+_len(%_)=%_,MAX_VOL:%_ ",
        &task, task.cmdid, task.need_authed, task.cgi, task.channel_select, task.limit_flow, cur_funnel_vol_, length,
        cur_funnel_vol_ + length, MAX_VOL);
    return false;
  }
  cur_funnel_vol_ += length;
  return true;
}

void FlowLimit::Active(bool active) {
  __FlashCurVol();
  if (!active) {
    NORQ_LOG_DEBUG("iCurFunnelVol=%0, INACTIVE_MIN_VOL=%1", cur_funnel_vol_, INACTIVE_MIN_VOL);
    cur_funnel_vol_ = std::min(cur_funnel_vol_, INACTIVE_MIN_VOL);
  }
  funnel_speed_ = FunnelSpeed(active);
  NORQ_LOG_DEBUG("Active:%0, iFunnelSpeed=%1", active, funnel_speed_);
}

void FlowLimit::__FlashCurVol() {
  const uint64_t now = CurrentTickMs();
  const uint64_t seconds = TickSpanMs(time_lastflow_computer_, now) / 1000;
  if (seconds == 0) return;

  NORQ_LOG_DEBUG("iCurFunnelVol=%0, iFunnelSpeed=%1, interval=%2", cur_funnel_vol_, funnel_speed_, seconds);
  cur_funnel_vol_ -= std::min(cur_funnel_vol_, funnel_speed_ * seconds);
  NORQ_LOG_DEBUG("iCurFunnelVol=%0", cur_funnel_vol_);
  time_lastflow_computer_ = now;
}

}  // namespace norq::transport
