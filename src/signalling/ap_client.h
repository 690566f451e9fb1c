#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <norq/service.h>
#include <norq/sig.h>

#include "base/main_thread_object.h"
#include "base/request_context.h"
#include "base/request_head.h"
#include "base/timer_manager.h"
#include "protocol/ap_records.h"
#include "signalling/account_info_impl.h"
#include "signalling/log_tags.h"
#include "signalling/results.h"
#include "signalling/task_registry.h"

namespace norq::signalling {

/// The client's side of the access-point protocol: requests and their outcomes, the login, the link's state, and what
/// the access point pushes. Main thread only, unless an operation says otherwise.
class APClient : public base::MainThreadObject<APClient> {
 public:
  using LoginCallback = std::function<void(const base::Result&, const AccountInfo*)>;
  using ResultCallback = std::function<void(const base::Result&)>;

  /// Names one `Service::login`. It is current until the next one, a logout, a kick or a ban.
  using LoginId = uint64_t;

  enum State : int { kDisconnected = 0, kConnecting = 1, kConnected = 2 };

  /// Both records must last until the client is retired.
  APClient(const Configure* config, AccountInfoImpl* accountInfo);
  ~APClient();

  /// Lets go of every waiting request and callback, without calling any. For a retired client, once the transport is
  /// gone.
  void releasePending();

  // Requests.

  /// Fills the head of a `Req`, lets `fill(Req&, RequestOption&)` do the rest, and starts the task. `onEnd` gets the
  /// outcome later, with a refusal by the server as a failure; see `RequestContext` for it and for `owner`.
  /// Null, with nothing started, once the client is retired.
  template <typename Req, typename Resp, typename Fill, typename OnEnd>
  ApTask* sendRequest(const Fill& fill, OnEnd onEnd, std::weak_ptr<void> owner = {});

  /// Stops the task and delivers its end at once.
  void cancel(uint32_t taskId);
  /// Any thread.
  std::shared_ptr<ApTask> findTask(uint32_t taskId) const { return taskRegistry_.find(taskId); }
  void notifyTaskEnd(uint32_t taskId, const base::Result& result);

  // The link.

  /// Points the transport at the access points, of which there is at least one, and logs in as soon as the link is up.
  void connect(const std::vector<std::string>& hosts, const std::vector<uint16_t>& ports);
  /// `longLinkStatus` is a `transport::ConnStatus`.
  void onConnectStatusChanged(int longLinkStatus);
  /// Takes one pushed packet, on the transport's thread.
  void pushDataReady(const char* data, size_t length);
  State state() const { return state_; }
  bool isConnected() const;

  // The login.

  /// Replaces the earlier login, whose callback is dropped, and allows logging in again. Sends nothing yet.
  LoginId beginLogin(const std::string& account, const Service::ExtrasInfo& extras, LoginCallback callback);
  bool isCurrent(LoginId id) const { return id == loginId_; }
  /// Calls the current login's callback, if it is still waiting.
  void completeLogin(const base::Result& result, const AccountInfo* account);
  /// Sends one login request, unless logging in is suspended.
  void login();
  void logout(ResultCallback callback);
  bool isLoginDone() const { return loginDone_; }

  // As the signals of `Client`.
  sig::signal<int> connectStatusChanged;
  sig::signal<bool, const AccountInfo*> loggedIn;
  sig::signal<> loggedOut;
  /// (uri, packet, length): every push but a kick or a ban. Emitted on the transport's thread, so it is connected and
  /// disconnected only while there is no transport.
  sig::signal<uint32_t, const char*, size_t> pushData;
  sig::signal<const std::string&> loginKicked;
  sig::signal<uint32_t, const std::string&, const std::string&> userKicked;
  sig::signal<const std::string&, const std::string&> userBanned;

 private:
  static constexpr auto& kLogTag = kApClientLogTag;

  ApTask* startTask(std::shared_ptr<base::IRequestContext> context, uint32_t uri, uint32_t taskId);

  /// Counts a report that the link is down. True when that has cost the account its uid.
  bool countBreak();
  void onLoginKick(const vantry::protocol::ap::SLoginKickReq& notice);
  void onKickNotice(const vantry::protocol::ap::SGlobalUserKickNotice& notice);
  void onBanNotice(const vantry::protocol::ap::SGlobalUserBanNotice& notice);
  /// Decodes a notice on the transport's thread and hands it to `handler` on the main thread.
  template <typename Notice>
  void postNotice(const char* data, size_t length, const char* name, void (APClient::*handler)(const Notice&));
  bool isOwnUid(uint64_t uid) const { return static_cast<int64_t>(uid) == accountInfo_->uid(); }
  /// Ends the session after a kick or a ban, and tells the host through `announce`.
  void expel(std::function<void()> announce);
  void rebuildTransport();

  void fillLogin(vantry::protocol::ap::CLoginApReq& request) const;
  void onLoginAccepted(const vantry::protocol::ap::CLoginApResp& answer);
  void onLoginFailed(const base::Result& result);
  void postLoginResult(const base::Result& result);
  /// Makes the current login stale, and stops its requests and its retry.
  void withdrawLogin();
  /// Also keeps anything from logging in until `beginLogin`, and cancels a waiting callback.
  void suspendLogin();

  const Configure* const config_;
  AccountInfoImpl* const accountInfo_;
  TaskRegistry taskRegistry_;

  State state_ = kDisconnected;
  int breakCount_ = 0;        ///< Reports in a row that the link is down.
  int rebuildsUnderWay_ = 0;  ///< While not 0, status reports are those of a transport that is gone.

  LoginId loginId_ = 0;
  std::string account_;
  Service::ExtrasInfo extras_;
  LoginCallback loginCallback_;
  std::deque<LoginCallback> cancelledCallbacks_;  ///< Their result is posted.
  std::set<uint32_t> loginTasks_;
  bool loginDone_ = false;
  bool loginSuspended_ = true;  ///< Before the first login, and after a logout, a kick or a ban.
  int loginFailures_ = 0;       ///< Since the last success.
  time_tool::TimerManager timerManager_{base::postToMainThread};
  std::shared_ptr<time_tool::Timer> retryTimer_;
};

template <typename Req, typename Resp, typename Fill, typename OnEnd>
ApTask* APClient::sendRequest(const Fill& fill, OnEnd onEnd, std::weak_ptr<void> owner) {
  using Context = base::RequestContext<Req, Resp>;
  if (retired()) return nullptr;
  // `fill` may call the host.
  const std::shared_ptr<APClient> keepAlive = shared_from_this();

  const auto fillAll = [&](Req& request, base::RequestOption& option) {
    base::fillRequestHead(static_cast<uint32_t>(config_->appId), request);
    fill(request, option);
  };
  auto deliver = [onEnd = std::move(onEnd)](base::RequestTask* task, const Context* ended, const base::Result& result) {
    const bool refused = result.succeeded() && ended->response() && ended->response()->resultCode != 0;
    onEnd(task, ended, refused ? answerResult(*ended->response()) : result);
  };
  std::shared_ptr<Context> context = Context::create(fillAll, std::move(deliver), std::move(owner));
  const uint32_t taskId = base::taskIdOf(context->request().seq);
  return retired() ? nullptr : startTask(std::move(context), Req::kUri, taskId);
}

}  // namespace norq::signalling
