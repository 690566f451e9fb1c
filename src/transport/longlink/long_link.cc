#include "transport/longlink/long_link.h"

#include <utility>

#include "app/network_info.h"
#include "net/socket/socket_helpers.h"
#include "platform/process.h"
#include "transport/longlink/long_link_connector.h"
#include "transport/longlink/read_write_loop.h"
#include "transport/longlink/report_place.h"

namespace norq::transport {
namespace {

namespace mq = MessageQueue;

/// A breaker that once failed, for want of descriptors say, must not spoil every later run.
void Rearm(SelectBreaker& breaker) {
  if (breaker.LastError() != 0 || !breaker.Reset()) breaker.Create();
}

void StampEnd(ConnectProfile& profile) {
  profile.end_tick = CurrentTickMs();
  profile.end_signal = static_cast<int>(getSignal(getNetInfo() == kWifi));
}

}  // namespace

namespace LongLinkChannelFactory {
LongLink* (*const Create)(mq::QueueId_t, NetSource&) = [](mq::QueueId_t queue, NetSource& net_source) {
  return new LongLink(queue, net_source);
};
void (*const Destroy)(LongLink*) = [](LongLink* longlink) { delete longlink; };
}  // namespace LongLinkChannelFactory

LongLink::LongLink(mq::QueueId_t queue, NetSource& net_source, std::unique_ptr<SmartHeartbeat> heartbeat_learner)
    : async_handler_(mq::RegisterAsyncHandler(queue)),
      net_source_(net_source),
      thread_([this] { __Run(); }, "norq::transport::lonklink"),
      profile_(std::make_shared<ConnectProfile>()),
      heartbeat_learner_(std::move(heartbeat_learner)) {
  NORQ_LOG_INFO("handler:(%_,%_)", async_handler_.id().queue, async_handler_.id().seq);
}

LongLink::~LongLink() {
  Disconnect(kDisconnectReset);
  async_handler_.ReleaseAndWait();
}

bool LongLink::StartConnect(bool* started) {
  if (started != nullptr) *started = false;
  const TLongLinkStatus status = status_;
  if (status == kLongLinkConnected) return true;
  // A run announces its end just before its thread is through, and a start in between would be lost.
  if (HasEnded(status)) {
    thread_.join();
  } else if (!thread_.isended()) {
    return false;
  }

  LockGuard lock(mutex_);
  PrepareRun();
  const int error = thread_.start(started);
  lock.unlock();
  // Without a signal nobody would try again.
  if (error != 0) __ConnectStatus(kLongLinkConnectFailed);
  return false;
}

void LongLink::Disconnect(int reason) {
  NORQ_LOG_INFO("_scene:%_", reason);
  LockGuard lock(mutex_);
  if (thread_.isended()) return;

  disconnect_reason_ = reason;
  const bool loop_woken = rw_breaker_.Trigger();
  const bool race_woken = connect_breaker_.Trigger();
  const bool triggered = loop_woken && race_woken;
  if (!triggered) {
    NORQ_ASSERT_FAILED("false", "breaker fail");
    connect_breaker_.CloseEvent();
    rw_breaker_.CloseEvent();
  }
  lock.unlock();

  resolvers_.Cancel();
  thread_.join();
  if (!triggered) {
    connect_breaker_.Create();
    rw_breaker_.Create();
  }
}

bool LongLink::Send(const AutoBuffer& body, const AutoBuffer& extension, const Task& task) {
  const LockGuard lock(mutex_);
  if (status_ != kLongLinkConnected) return false;
  Enqueue(body, extension, task);
  return true;
}

bool LongLink::SendWhenNoData(const AutoBuffer& body, const AutoBuffer& extension, uint32_t cmdid, uint32_t taskid) {
  const LockGuard lock(mutex_);
  if (status_ != kLongLinkConnected || !send_list_.empty()) return false;
  Task task(taskid);
  task.cmdid = cmdid;
  task.send_only = true;
  Enqueue(body, extension, task);
  return true;
}

bool LongLink::Stop(uint32_t taskid) { return send_list_.Withdraw(taskid); }

LongLink::ProfilePtr LongLink::SharedProfile() const {
  const LockGuard lock(profile_mutex_);
  return profile_;
}

void LongLink::__WakeUpReadWrite() { rw_breaker_.Trigger(); }

void LongLink::__Run() {
  LockGuard lock(mutex_);
  tracker_ = make_longlink_tracker();
  lock.unlock();

  const uint64_t previous_end = previous_profile_->end_tick;
  NORQ_SCOPE_LOG(LogLevel::kInfo, "LongLink Rebuild span:%_, net:%_", previous_end != 0 ? TickSpanMs(previous_end) : 0,
                 getNetInfo());
  ConnectProfile profile;
  profile.run_tick = CurrentTickMs();
  profile.tid = static_cast<uint64_t>(current_thread_id());
  currentNetworkKey(profile.net_key);
  profile.previous_end_code = previous_profile_->end_error_code;
  __UpdateProfile(profile);

  // The steps call the application. Whatever that throws, the run must end like one that has failed.
  platform::Socket sock;
  RunGuarded([&] { sock = __RunConnect(profile); });
  if (sock) {
    CarryPackets(std::move(sock), profile);
  } else {
    if (!HasEnded(status_)) FailConnect(profile);
    StampEnd(profile);
    __UpdateProfile(profile);
  }

  lock.lock();
  tracker_.reset();
}

platform::Socket LongLink::__RunConnect(ConnectProfile& profile) {
  __ConnectStatus(kLongLinkConnecting);
  profile.start_tick = CurrentTickMs();
  __UpdateProfile(profile);

  LongLinkConnector connector(*this, resolvers_, profile);
  const bool has_candidates = connector.FindCandidates(net_source_);
  __UpdateProfile(profile);
  if (!has_candidates || !connector.FindProxy()) {
    __ConnectStatus(kLongLinkConnectFailed);
    __ReportError(kEctNameLookup, kErrNoAddress, profile, true);
    return {};
  }

  platform::Socket sock = connector.Race(connect_breaker_);
  __UpdateProfile(profile);
  if (!sock) {
    FailConnect(profile);
    return {};
  }

  __ConnectStatus(kLongLinkConnected);
  if (const int error = socket_disable_nagle(sock.handle(), true); error != 0) {
    NORQ_LOG_ERROR("socket_disable_nagle sock:%0, %1(%2)", sock.handle(), error, socket_error_text(error));
  }
  return sock;
}

void LongLink::__RunReadWrite(platform::SocketHandle sock, ErrCmdType& kind, int& code, ConnectProfile& profile) {
  const Runnable wake = [this] { __WakeUpReadWrite(); };
  LinkHeartbeat heartbeat(*this, identify_checker_, heartbeat_learner_.get(), profile, wake);
  PacketReader reader(sock, *this, heartbeat, send_list_, tracker_.get());
  ReadThrottle throttle(async_handler_.id().queue, wake);
  ReadWriteLoop loop(sock, {*this, rw_breaker_, disconnect_reason_, send_list_, heartbeat, reader, throttle});
  const ReadWriteLoop::End end = loop.Run();
  kind = end.kind;
  code = end.code;
}

void LongLink::PrepareRun() {
  status_ = kLongLinkIdle;
  previous_profile_ = SharedProfile();
  __UpdateProfile({});
  identify_checker_.Reset();
  disconnect_reason_ = kDisconnectNone;
  resolvers_.Reset();
  Rearm(connect_breaker_);
  Rearm(rw_breaker_);
  send_list_.Clear();
}

void LongLink::FailConnect(const ConnectProfile& profile) {
  __ConnectStatus(kLongLinkConnectFailed);
  if (disconnect_reason_ == kDisconnectNone) __ReportError(kEctTransport, kErrConnectFailed, profile, false);
}

void LongLink::CarryPackets(platform::Socket sock, ConnectProfile& profile) {
  // These stand when the loop throws: the tasks in flight have to fail, but the address is not to blame.
  ErrCmdType kind = kEctTransport;
  int code = kErrRecvFailed;
  bool judges_address = false;
  RunGuarded([&] {
    __RunReadWrite(sock.handle(), kind, code, profile);
    judges_address = true;
  });
  sock.Close();

  StampEnd(profile);
  profile.end_error_kind = kind;
  profile.end_error_code = code;
  __UpdateProfile(profile);
  __ConnectStatus(kLongLinkDisconnected);
  NORQ_LOG_INFO("longlink lifetime:%_", TickSpanMs(profile.connect_end_tick));
  if (kind != kEctOK) __ReportError(kind, code, profile, judges_address);
}

void LongLink::Enqueue(const AutoBuffer& body, const AutoBuffer& extension, const Task& task) {
  NORQ_ASSERT(tracker_.get());
  AutoBuffer packet;
  longlink_wrap_body(task.cmdid, task.taskid, body, extension, packet, tracker_.get());
  // While other packets wait, the loop is watching for room already.
  if (send_list_.Push(task, std::move(packet))) rw_breaker_.Trigger();
}

void LongLink::__ConnectStatus(TLongLinkStatus status) {
  if (status == status_) return;
  NORQ_LOG_INFO("connect status from:%0 to:%1, nettype:%_", ConnectStatus(), status, getNetInfo());
  status_ = status;

  if (SmartHeartbeat* learner = ConsultedLearner(heartbeat_learner_.get())) {
    if (status == kLongLinkConnected) learner->OnLongLinkEstablished();
    if (HasEnded(status)) learner->OnLongLinkDisconnect();
  }
  if (status == kLongLinkConnected && OnNetworkReport) {
    const ProfilePtr profile = SharedProfile();
    OnNetworkReport(kPlaceConnected, kEctOK, 0, profile->ip, profile->port);
  }
  mq::PostNamedCall(
      async_handler_.id(), [this, status] { StatusSignal(status); }, mq::kNoKind, NORQ_CALL_NAME);
}

void LongLink::__UpdateProfile(const ConnectProfile& profile) {
  // Stored at once, like the status: whoever sees a status finds the profile that goes with it.
  ProfilePtr snapshot = std::make_shared<ConnectProfile>(profile);
  const LockGuard lock(profile_mutex_);
  profile_.swap(snapshot);
}

void LongLink::__ReportError(ErrCmdType kind, int code, const ConnectProfile& profile, bool notify) {
  if (OnResponse) {
    AutoBuffer body;
    AutoBuffer extension;
    OnResponse(kind, code, 0, kInvalidTaskId, body, extension, std::make_shared<ConnectProfile>(profile));
  }
  if (notify && OnNetworkReport) OnNetworkReport(kPlaceLinkError, kind, code, profile.ip, profile.port);
}

}  // namespace norq::transport
