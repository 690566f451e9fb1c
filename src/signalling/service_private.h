#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <norq/service.h>

#include "app/host_info.h"
#include "signalling/account_info_impl.h"
#include "signalling/ap_client.h"
#include "signalling/ap_lbs_client.h"
#include "signalling/ap_service_client.h"
#include "signalling/log_tags.h"
#include "signalling/transport_callback.h"

namespace norq::signalling {

/// What stands behind `Service`: it owns the client's working objects, sets the log and the transport up around them,
/// and leads a login from the LBS to the access point. Main thread only, but for the host information.
class ServicePrivate final : public app::Callback {
 public:
  void init(const Configure& configure);
  /// Starts the logout that goes before `shutDown`.
  void destroy() { logout(nullptr); }
  /// Undoes `init`. The host's hooks and destructors that this runs may still call the service, to no effect.
  void shutDown();
  bool isShuttingDown() const { return apClient_->retired(); }

  void login(const std::string& account, const Service::ExtrasInfo& extras, APClient::LoginCallback callback);
  void logout(APClient::ResultCallback callback);
  void setApDebugHost(const std::string& host, uint16_t port) { apDebugServer_ = {host, port}; }
  /// Takes the text as it is, but warns of a port in it, which the LBS client would take for a part of the host name.
  void setLBSDebugAddr(const std::string& address);
  static void enableConsoleLog(bool enable);
  APServiceClient& serviceClient() { return *serviceClient_; }

  std::string GetAppFilePath() override { return config_.logDir; }
  app::AccountInfo GetAccountInfo() override { return accountInfo_.snapshot(); }
  uint32_t GetClientVersion() override;
  app::DeviceRecord DescribeDevice() override;

 private:
  static constexpr auto& kLogTag = kServiceLogTag;

  void onServerList(APClient::LoginId login, const base::Result& result, const APLbsClient::ServerList& servers);
  void connectTo(const APLbsClient::ServerList& servers);

  Configure config_;
  AccountInfoImpl accountInfo_;
  std::unique_ptr<TransportCallback> transportCallback_;
  std::shared_ptr<APLbsClient> lbsClient_;  ///< Null until a login needs it.
  std::shared_ptr<APClient> apClient_;
  std::shared_ptr<APServiceClient> serviceClient_;
  std::string lbsDebugAddress_;
  APLbsClient::ServerInfo apDebugServer_;  ///< In force while its host is not empty.
};

}  // namespace norq::signalling
