#pragma once

#include <cstdint>

#include "log/log.h"
#include "queue/alarm.h"
#include "runtime/auto_buffer.h"
#include "transport/connect_profile.h"
#include "transport/longlink/long_link_identify_checker.h"

namespace norq::transport {

class LongLink;
class SmartHeartbeat;

/// `learner`, which may be null, while the hooks leave the interval to it; else null.
SmartHeartbeat* ConsultedLearner(SmartHeartbeat* learner);

/// The heartbeats ("noops") of one connection: one is sent when nothing has been written for an interval, and the link
/// counts as dead when the reply stays away. While packets wait to be written no heartbeat can be sent; the link then
/// counts as dead when nothing is written or read for as long. Used on the link's thread.
class LinkHeartbeat {
 public:
  /// `wake` is called, on the shared queue, when a heartbeat falls due or times out. With a `learner`, each heartbeat
  /// is recorded in `profile`.
  LinkHeartbeat(LongLink& link, LongLinkIdentifyChecker& identify_checker, SmartHeartbeat* learner,
                ConnectProfile& profile, const Runnable& wake);

  /// The first heartbeat is due at once.
  void SendIfDue();
  /// Begins the interval anew, after a write.
  void Postpone();
  /// Bytes have been written or read.
  void NoteTraffic();
  /// True when the packet is a heartbeat reply, and so is dealt with. Judged by the packet's own bytes: a reply may
  /// arrive between the pieces of a response that has its task id.
  bool TakeHeartbeatReply(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body, const AutoBuffer& extension);
  /// True when the packet, joined with its pieces, is the reply to an identify request, and so is dealt with.
  bool TakeIdentifyReply(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body, const AutoBuffer& extension);

  bool TimedOut() const { return awaiting_ != Awaiting::kNothing && timeout_alarm_.status() == Alarm::Status::kFired; }
  /// A reply or traffic is awaited, but nothing will end the wait.
  bool TimeoutLost() const;
  /// Gives what is awaited its full time again.
  void RestartTimeout();
  /// The connection has ended.
  void Finish(bool timed_out);

 private:
  enum class Awaiting { kNothing, kReply, kTraffic };

  bool __NoopReq(LogRecord& log);
  bool __SendHeartbeat();
  void AwaitReply(int interval_ms, int64_t actual_interval_ms);
  void AwaitTraffic(int64_t actual_interval_ms);
  void StartTimeout(int64_t actual_interval_ms);
  void EndWait(bool success, bool timed_out);
  int NextIntervalMs() const;

  LongLink& link_;
  LongLinkIdentifyChecker& identify_checker_;
  SmartHeartbeat* const learner_;
  ConnectProfile& profile_;
  Alarm interval_alarm_;
  Alarm timeout_alarm_;
  bool first_noop_sent_ = false;
  Awaiting awaiting_ = Awaiting::kNothing;
  bool recorded_ = false;  ///< The profile's last heartbeat record is that of the awaited reply.
};

}  // namespace norq::transport
