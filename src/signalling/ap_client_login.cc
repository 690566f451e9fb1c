// The access-point client's login and logout.

#include "signalling/ap_client.h"
#include "signalling/packet_hooks.h"
#include "transport/transport_logic.h"

namespace norq::signalling {
namespace {

namespace ap = vantry::protocol::ap;

/// How often the transport sends one login request again before it counts as one failure.
constexpr int32_t kLoginResends = 3;
constexpr int kMaxLoginRetries = 10;
constexpr uint64_t kLoginRetryDelayMs = 2000;

}  // namespace

APClient::LoginId APClient::beginLogin(const std::string& account, const Service::ExtrasInfo& extras,
                                       LoginCallback callback) {
  withdrawLogin();
  loginSuspended_ = false;
  account_ = account;
  extras_ = extras;
  loginCallback_ = std::move(callback);
  return loginId_;
}

void APClient::completeLogin(const base::Result& result, const AccountInfo* account) {
  if (const LoginCallback callback = std::exchange(loginCallback_, nullptr)) callback(result, account);
}

void APClient::login() {
  if (loginSuspended_) return;
  const auto fill = [this](ap::CLoginApReq& request, base::RequestOption& option) {
    fillLogin(request);
    option.retryCount = kLoginResends;
  };
  const auto onEnd = [this](base::RequestTask* task, const auto* context, const base::Result& result) {
    loginTasks_.erase(task->taskId());
    if (result.succeeded()) {
      onLoginAccepted(*context->response());
    } else {
      onLoginFailed(result);
    }
  };
  if (const ApTask* task = sendRequest<ap::CLoginApReq, ap::CLoginApResp>(fill, onEnd)) {
    loginTasks_.insert(task->taskId());
  }
}

void APClient::fillLogin(ap::CLoginApReq& request) const {
  request.appKey = config_->appKey;
  request.platform = base::platform();
  request.platformTag = config_->platformTag;
  request.account = account_;
  request.extras = {{"nick", extras_.nick}, {"avatar", extras_.avatar}};
  request.loginText1 = config_->loginText1;
  request.loginText2 = config_->loginText2;
  request.signature = base::signatureOf(request, config_->signSecret);
}

void APClient::onLoginAccepted(const ap::CLoginApResp& answer) {
  const bool wasLoggedIn = accountInfo_->uid() != 0;
  setLonglinkHeartbeatInterval(heartbeatIntervalMs(answer.heartbeatInterval));
  accountInfo_->assign(answer.uid, answer.account, answer.extraText, answer.extraValue);
  loginDone_ = true;
  loginFailures_ = 0;
  post([this, id = loginId_, wasLoggedIn] {
    if (isCurrent(id)) loggedIn(wasLoggedIn, accountInfo_);
  });
  postLoginResult({});
}

void APClient::onLoginFailed(const base::Result& result) {
  ++loginFailures_;
  NORQ_LOG_WARN("login ap %_ times failed: %_", loginFailures_, result.toString());
  if (loginFailures_ > kMaxLoginRetries) {
    postLoginResult(result);
    if (accountInfo_->uid() == 0) return;
    NORQ_LOG_INFO("Notify ap logout");
    loggedOut();
  } else if (!retryTimer_) {
    NORQ_LOG_INFO("login again delay");
    const auto retry = [this] {
      retryTimer_.reset();
      login();
    };
    retryTimer_ = timerManager_.createTimer(retry, kLoginRetryDelayMs, 1);
  }
}

void APClient::postLoginResult(const base::Result& result) {
  post([this, id = loginId_, result] {
    if (isCurrent(id)) completeLogin(result, accountInfo_);
  });
}

void APClient::withdrawLogin() {
  ++loginId_;
  retryTimer_.reset();
  // Left running, they would be sent again after a reconnect, and their answers taken for those of a later login.
  for (const uint32_t taskId : std::exchange(loginTasks_, {})) {
    transport::StopTask(taskId);
    taskRegistry_.take(taskId);
  }
}

void APClient::suspendLogin() {
  withdrawLogin();
  loginSuspended_ = true;
  loginDone_ = false;
  if (!loginCallback_) return;
  cancelledCallbacks_.push_back(std::exchange(loginCallback_, nullptr));
  post([this] {
    const LoginCallback callback = std::move(cancelledCallbacks_.front());
    cancelledCallbacks_.pop_front();
    callback(cancelledResult(), accountInfo_);
  });
}

void APClient::logout(ResultCallback callback) {
  suspendLogin();
  auto onEnd = [this, callback = std::move(callback)](auto* /*task*/, auto* /*context*/, const base::Result& result) {
    NORQ_LOG_INFO("logout ap result, %_", result.toString());
    const auto report = [callback, result] {
      if (callback) callback(result);
    };
    if (result.succeeded()) return report();
    accountInfo_->clearUid();
    callInTurn([this] { loggedOut(); }, report);
  };
  sendRequest<ap::CLogoutApReq, ap::CLogoutApResp>([](auto& /*request*/, auto& /*option*/) {}, std::move(onEnd),
                                                   weak_from_this());
}

}  // namespace norq::signalling
