/*
 * Keeps heartbeats going on the long link with two alarms, one that spaces the requests and one
 * that limits the wait for an answer. `SendIfDue` sends a request, begins a wait unless one for a
 * reply already runs, and starts the next interval. A reply or `Finish` closes the wait through
 * `EndWait`, which passes the result to the connection's profile and to the learner. If the
 * request could not be queued, the wait is for any traffic instead and yields no result.
 */
#include "transport/longlink/link_heartbeat.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "transport/link_packer_hooks.h"
#include "transport/longlink/long_link.h"
#include "transport/longlink/report_place.h"
#include "transport/longlink/smart_heartbeat.h"

namespace norq::transport {
namespace {

constexpr int kReplyTimeoutMs = 8000;
/// After an interval this long, as when the machine slept, the connection is probably gone: find out sooner.
constexpr int64_t kLateIntervalMs = 900'000;
constexpr int kLateReplyTimeoutMs = 5000;

}  // namespace

// While a fixed interval is set the learner is left out, so it does not learn from intervals it
// did not choose. The setting can change at any time, so it is asked for at each use and not
// stored.
SmartHeartbeat* ConsultedLearner(SmartHeartbeat* learner) {
  return longlink_fixed_heartbeat_interval() == 0 ? learner : nullptr;
}

LinkHeartbeat::LinkHeartbeat(LongLink& link, LongLinkIdentifyChecker& identify_checker, SmartHeartbeat* learner,
                             ConnectProfile& profile, const Runnable& wake)
    : link_(link),
      identify_checker_(identify_checker),
      learner_(learner),
      profile_(profile),
      interval_alarm_(wake, false, kLogTag),
      timeout_alarm_(wake, false, kLogTag) {}

// Does nothing while the interval alarm runs, so it can be called on any wake. The first call
// finds an alarm that was never started and sends at once.
void LinkHeartbeat::SendIfDue() {
  const Alarm::Status status = interval_alarm_.status();
  if (status == Alarm::Status::kStarted) return;
  const bool fired = status == Alarm::Status::kFired;
  if (first_noop_sent_ && !fired) NORQ_ASSERT_FAILED("false", "noop interval alarm not running");
  if (SmartHeartbeat* learner = ConsultedLearner(learner_); learner != nullptr && fired) learner->JudgeDozeStyle();

  // Both values are read before the alarm is started again below, which would replace them. `last`
  // is the planned interval and `actual` the time that really passed, 0 when no alarm had fired.
  const int last = interval_alarm_.AfterMs();
  const int64_t actual = fired ? interval_alarm_.ElapsedMs() : 0;
  LogRecord log = NORQ_LOG_GROUP();
  // The oldest unanswered heartbeat sets the deadline; otherwise a short interval would put it off for ever.
  if (__NoopReq(log)) {
    if (awaiting_ != Awaiting::kReply) AwaitReply(last, actual);
  } else if (awaiting_ == Awaiting::kNothing) {
    // Packets wait in front of it: a peer that has stopped reading would otherwise keep the link for ever.
    AwaitTraffic(actual);
  }
  first_noop_sent_ = true;

  const int next = NextIntervalMs();
  NORQ_LOG_INTO(log, LogLevel::kInfo, " last:(%_,%_), next:%_", last, actual, next);
  // Done even when the request was not queued, so the next attempt comes after a normal interval.
  interval_alarm_.Cancel();
  interval_alarm_.Start(next);
}

// Counts a full interval from now. A wait for an outstanding reply keeps its deadline.
void LinkHeartbeat::Postpone() {
  interval_alarm_.Cancel();
  interval_alarm_.Start(NextIntervalMs());
}

// Ends only the wait that began with an unqueued request. A heartbeat that went out needs its own
// reply, whatever else arrives.
void LinkHeartbeat::NoteTraffic() {
  if (awaiting_ != Awaiting::kTraffic) return;
  awaiting_ = Awaiting::kNothing;
  timeout_alarm_.Cancel();
}

bool LinkHeartbeat::TakeHeartbeatReply(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                                       const AutoBuffer& extension) {
  if (!longlink_is_heartbeat_resp(kNoopTaskId, cmdid, taskid, body, extension)) return false;
  longlink_take_heartbeat_resp(body, extension);
  NORQ_LOG_INFO("end noop");
  EndWait(true, false);
  return true;
}

// An identify request goes out in place of a heartbeat, so its reply ends the same wait and counts
// as a success.
bool LinkHeartbeat::TakeIdentifyReply(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                                      const AutoBuffer& extension) {
  if (!identify_checker_.IsIdentifyResp(cmdid, taskid, body, extension)) return false;
  NORQ_LOG_INFO("end noop synccheck");
  // The checker comes first in the condition so that it sees the reply even when nobody listens
  // for reports.
  if (identify_checker_.OnIdentifyResp(body) && link_.OnNetworkReport) {
    link_.OnNetworkReport(kPlaceIdentified, kEctOK, 0, profile_.ip, profile_.port);
  }
  EndWait(true, false);
  return true;
}

// True when a wait has an alarm that neither runs nor has fired, so nothing would ever end it. A
// fired alarm is not lost: it is a time-out.
bool LinkHeartbeat::TimeoutLost() const {
  if (awaiting_ == Awaiting::kNothing) return false;
  const Alarm::Status status = timeout_alarm_.status();
  return status == Alarm::Status::kCreated || status == Alarm::Status::kCancelled;
}

void LinkHeartbeat::RestartTimeout() {
  if (awaiting_ == Awaiting::kNothing) return;
  timeout_alarm_.Cancel();
  // Starts the full time again with the alarm's own last delay, which keeps the earlier choice
  // between 8000 and 5000 ms.
  timeout_alarm_.Start(timeout_alarm_.AfterMs());
}

void LinkHeartbeat::Finish(bool timed_out) { EndWait(false, timed_out); }

bool LinkHeartbeat::__NoopReq(LogRecord& log) {
  AutoBuffer request;
  Task identify(kIdentifyTaskId);
  bool queued = false;
  // An identify request takes precedence when the checker has one; the call also fills in its
  // `cmdid`.
  if (identify_checker_.GetIdentifyBuffer(request, identify.cmdid)) {
    queued = link_.Send(request, AutoBuffer::Empty(), identify);
    identify_checker_.SetTaskId(kIdentifyTaskId);
    NORQ_LOG_INTO(log, LogLevel::kInfo, "start noop synccheck taskid:%0, cmdid:%1, ", kIdentifyTaskId, identify.cmdid);
  } else {
    queued = __SendHeartbeat();
    NORQ_LOG_INTO(log, LogLevel::kInfo, "start noop taskid:%0, cmdid:%1, ", kNoopTaskId, longlink_heartbeat_cmdid());
  }
  if (!queued) NORQ_LOG_ERROR("send noop fail");
  return queued;
}

bool LinkHeartbeat::__SendHeartbeat() {
  AutoBuffer body;
  AutoBuffer extension;
  longlink_heartbeat_body(body, extension);
  return link_.SendWhenNoData(body, extension, longlink_heartbeat_cmdid(), kNoopTaskId);
}

void LinkHeartbeat::AwaitReply(int interval_ms, int64_t actual_interval_ms) {
  awaiting_ = Awaiting::kReply;
  StartTimeout(actual_interval_ms);

  if (SmartHeartbeat* learner = ConsultedLearner(learner_)) {
    learner->OnHeartbeatStart();
    profile_.heartbeat_records.push_back({.interval = static_cast<uint64_t>(interval_ms),
                                          .actual_interval = static_cast<uint64_t>(actual_interval_ms),
                                          .start_tick = CurrentTickMs()});
    // Remembers that this wait has a record. `EndWait` then completes it even if a fixed interval
    // has been set meanwhile and the learner is no longer consulted.
    recorded_ = true;
  }
}

void LinkHeartbeat::AwaitTraffic(int64_t actual_interval_ms) {
  awaiting_ = Awaiting::kTraffic;
  StartTimeout(actual_interval_ms);
}

// After 899,999 ms the reply may take 8000 ms, from 900,000 ms on only 5000. A first heartbeat
// passes 0 and gets the longer time.
void LinkHeartbeat::StartTimeout(int64_t actual_interval_ms) {
  timeout_alarm_.Cancel();
  timeout_alarm_.Start(actual_interval_ms >= kLateIntervalMs ? kLateReplyTimeoutMs : kReplyTimeoutMs);
}

void LinkHeartbeat::EndWait(bool success, bool timed_out) {
  // Cleared first, so that a second end, such as `Finish` after a reply, finds nothing to close
  // and reports no second result.
  const Awaiting ended = std::exchange(awaiting_, Awaiting::kNothing);
  if (ended == Awaiting::kNothing) return;
  timeout_alarm_.Cancel();
  // Only a heartbeat that went out has a result.
  if (ended != Awaiting::kReply) return;

  if (std::exchange(recorded_, false)) {
    // The last record is this wait's own, since another is added only when no reply is awaited.
    HeartbeatRecord& record = profile_.heartbeat_records.back();
    record.success = success;
    record.cost = TickSpanMs(record.start_tick);
  }
  if (SmartHeartbeat* learner = ConsultedLearner(learner_)) learner->OnHeartResult(success, timed_out);
}

// A fixed interval wins over the learner, and `MinHeartInterval` serves when there is neither. A
// value of 3,000,000,000 is cut to 2,147,483,647.
int LinkHeartbeat::NextIntervalMs() const {
  uint32_t interval = longlink_fixed_heartbeat_interval();
  if (interval == 0) interval = learner_ != nullptr ? learner_->GetNextHeartbeatInterval() : MinHeartInterval;
  // The fixed interval is the server's word; wrapped to a negative delay it would send heartbeats without a pause.
  return static_cast<int>(std::min<uint32_t>(interval, std::numeric_limits<int>::max()));
}

}  // namespace norq::transport
