#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <norq/client.h>

#include "base/main_thread_object.h"
#include "signalling/ap_client.h"
#include "signalling/log_tags.h"

namespace norq::signalling {

/// The host's `Client`, on top of the access-point client, and the registry of sub-services. Main thread only, but for
/// `onSerivcePush`.
class APServiceClient final : public Client,
                              public base::MainThreadObject<APServiceClient>,
                              public sig::has_slots<sig::single_threaded> {
 public:
  /// Both must last until this object is retired.
  APServiceClient(APClient& apClient, const AccountInfo* accountInfo);

  base::RequestTask* send(uint32_t serviceId, std::shared_ptr<base::IRequestContext> request) override;
  void cancel(uint32_t taskId) override { apClient_.cancel(taskId); }
  const AccountInfo* accountInfo() const override { return accountInfo_; }
  int connectStatus() const override { return apClient_.state(); }
  bool isConnected() const override { return apClient_.isLoginDone(); }
  void globalUserBan(uint64_t uid, const std::string& reason, APClient::ResultCallback callback) override;
  void globalUserKick(uint64_t uid, const std::string& reason, uint32_t value,
                      APClient::ResultCallback callback) override;

  void registerService(const std::weak_ptr<SubServiceBase>& service);
  void unregisterService(const std::weak_ptr<SubServiceBase>& service);

  /// Retires this object, detaches the sub-services and disconnects the host's slots, which also ends an emission that
  /// is in progress.
  void shutDown();

 private:
  static constexpr auto& kLogTag = kServiceClientLogTag;

  using MessageContext =
      base::RequestContext<vantry::protocol::ap::CServiceMsgApReq, vantry::protocol::ap::CServiceMsgApResp>;

  void onMessageEnd(base::RequestTask* task, const MessageContext& context, const base::Result& result,
                    const std::shared_ptr<base::IRequestContext>& request);
  /// On the transport's thread.
  void onSerivcePush(uint32_t uri, const char* data, size_t length);

  /// The slot that passes a signal of the access-point client on as the signal `kSignal` of `Client`.
  template <auto kSignal, typename... Args>
  void forward(Args... args) {
    (this->*kSignal)(args...);
  }

  template <auto kSignal, typename... Args>
  void forwardFrom(sig::signal<Args...>& source) {
    source.connect(this, &APServiceClient::forward<kSignal, Args...>);
  }

  const AccountInfo* const accountInfo_;
  APClient& apClient_;
  std::map<const SubServiceBase*, std::weak_ptr<SubServiceBase>> registry_;
};

}  // namespace norq::signalling
