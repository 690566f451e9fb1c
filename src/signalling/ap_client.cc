// The access-point client's requests, link state and pushes. Its login is in ap_client_login.cc.

#include "signalling/ap_client.h"

#include "app/base_event.h"
#include "transport/transport_logic.h"

namespace norq::signalling {
namespace {

namespace ap = vantry::protocol::ap;

constexpr int kBreaksBeforeLogout = 10;

APClient::State stateOf(int longLinkStatus) {
  const auto status = static_cast<transport::ConnStatus>(longLinkStatus);
  if (status == transport::ConnStatus::Connected) return APClient::kConnected;
  return status == transport::ConnStatus::Connecting ? APClient::kConnecting : APClient::kDisconnected;
}

}  // namespace

APClient::APClient(const Configure* config, AccountInfoImpl* accountInfo)
    : config_(config), accountInfo_(accountInfo) {}

APClient::~APClient() { NORQ_LOG_INFO("APClient destroyed!"); }

void APClient::releasePending() {
  retryTimer_.reset();
  taskRegistry_.clear();
  loginCallback_ = nullptr;
  cancelledCallbacks_.clear();
}

ApTask* APClient::startTask(std::shared_ptr<base::IRequestContext> context, uint32_t uri, uint32_t taskId) {
  const auto task = std::make_shared<ApTask>(std::move(context), uri, taskId);
  taskRegistry_.add(task);
  if (!transport::StartTask(*task)) {
    post([this, taskId] { notifyTaskEnd(taskId, taskResult(transport::kEctInternal, transport::kErrStartTask)); });
  }
  return task.get();
}

void APClient::cancel(uint32_t taskId) {
  if (retired()) return;
  const std::shared_ptr<APClient> keepAlive = shared_from_this();
  transport::StopTask(taskId);
  notifyTaskEnd(taskId, cancelledResult());
}

void APClient::notifyTaskEnd(uint32_t taskId, const base::Result& result) {
  if (const std::shared_ptr<ApTask> task = taskRegistry_.take(taskId)) task->context().onTaskEnd(task.get(), result);
}

void APClient::connect(const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports) {
  // A link that is up already will not report so again.
  if (isConnected()) login();
  transport::SetLongLink(hosts.front(), ports, "");
  transport::SetBackupIPs(hosts.front(), hosts);
  baseevent::NotifyForeground(true);
  transport::MakeSureLongLinkConnect();
}

bool APClient::isConnected() const { return state_ == kConnected && transport::IsLongLinkReady(); }

void APClient::onConnectStatusChanged(int longLinkStatus) {
  if (rebuildsUnderWay_ > 0) return;
  const State reported = stateOf(longLinkStatus);
  const bool changed = std::exchange(state_, reported) != reported;
  if (reported == kConnected) {
    breakCount_ = 0;
    login();
  }
  const bool gaveUp = reported == kDisconnected && countBreak();
  callInTurn(
      [&] {
        if (gaveUp) loggedOut();
      },
      [this, changed] {
        if (changed) connectStatusChanged(state_);
      });
}

bool APClient::countBreak() {
  NORQ_LOG_WARN("connection broken, clear login state.");
  loginDone_ = false;
  if (++breakCount_ < kBreaksBeforeLogout) return false;
  breakCount_ = 0;
  if (accountInfo_->uid() == 0) return false;
  accountInfo_->clearUid();
  return true;
}

template <typename Notice>
void APClient::postNotice(const char* data, size_t length, const char* name, void (APClient::*handler)(const Notice&)) {
  Notice notice;
  if (!base::ProtoUtils::deserialize(data, length, notice)) {
    NORQ_LOG_WARN("deserialize %_ failed!", name);
    return;
  }
  // Whose notice it is is decided on the main thread, where the login answer ahead of it has been applied by then.
  post([this, handler, notice = std::move(notice)] { (this->*handler)(notice); });
}

void APClient::pushDataReady(const char* data, size_t length) {
  switch (const uint32_t uri = base::ProtoUtils::deserializeHeader(data, length).uri) {
    case ap::SLoginKickReq::kUri:
      return postNotice(data, length, "SLoginKickReq", &APClient::onLoginKick);
    case ap::SGlobalUserKickNotice::kUri:
      return postNotice(data, length, "SGlobalUserKickNotice", &APClient::onKickNotice);
    case ap::SGlobalUserBanNotice::kUri:
      return postNotice(data, length, "SGlobalUserBanNotice", &APClient::onBanNotice);
    default:
      return pushData(uri, data, length);
  }
}

void APClient::onLoginKick(const ap::SLoginKickReq& notice) {
  if (isOwnUid(notice.uid)) return expel([this, notice] { loginKicked(notice.reason); });
  NORQ_LOG_INFO("user %_ has login on other. reason %_", notice.uid, notice.reason);
}

void APClient::onKickNotice(const ap::SGlobalUserKickNotice& notice) {
  if (isOwnUid(notice.uid)) return expel([this, notice] { userKicked(notice.value, notice.reason, notice.text); });
  NORQ_LOG_INFO("user %_ be kick for %_", notice.uid, notice.reason);
}

void APClient::onBanNotice(const ap::SGlobalUserBanNotice& notice) {
  if (isOwnUid(notice.uid)) return expel([this, notice] { userBanned(notice.reason, notice.text); });
  NORQ_LOG_INFO("user %_ be ban for %_", notice.uid, notice.reason);
}

void APClient::expel(std::function<void()> announce) {
  loginSuspended_ = true;
  // The rest waits its turn, so that the host hears of a login that was answered just before, and then of its end.
  post([this, announce = std::move(announce)] {
    suspendLogin();
    rebuildTransport();
    const bool changed = std::exchange(state_, kDisconnected) != kDisconnected;
    callInTurn(announce, [this, changed] {
      if (changed) connectStatusChanged(state_);
    });
  });
}

void APClient::rebuildTransport() {
  transport::RebuildNetCore();
  // All that the old transport had to report is posted by now, and so comes before this.
  ++rebuildsUnderWay_;
  post([this] { --rebuildsUnderWay_; });
}

}  // namespace norq::signalling
