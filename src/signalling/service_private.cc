#include "signalling/service_private.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base_event.h"
#include "logfile/appender.h"
#include "protocol/lbs_records.h"

namespace norq::signalling {
namespace {

bool isPort(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

/// "host:port" and "[v6]:port"; a bare IPv6 address holds several colons and no port.
bool holdsPort(std::string_view address) {
  if (address.starts_with('[')) {
    const size_t close = address.find("]:");
    return close != std::string_view::npos && isPort(address.substr(close + 2));
  }
  const size_t colon = address.find(':');
  return colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos &&
         isPort(address.substr(colon + 1));
}

}  // namespace

void ServicePrivate::init(const Configure& configure) {
  config_ = configure;
  log_set_threshold(LogLevel::kDebug);
  log_open(LogMode::kAsync, config_.logDir, "signalling_service", "");
  app::RegisterCallback(this);
  apClient_ = std::make_shared<APClient>(&config_, &accountInfo_);
  serviceClient_ = std::make_shared<APServiceClient>(*apClient_, &accountInfo_);
  transportCallback_ = std::make_unique<TransportCallback>(apClient_, &accountInfo_);
  transport::InstallCallback(transportCallback_.get());
  baseevent::NotifyCreate();
}

void ServicePrivate::shutDown() {
  // The objects fall silent first but are released only once the transport is gone, so that its thread neither finds
  // one half destroyed nor becomes the last owner of something of the host's.
  apClient_->retire();
  serviceClient_->shutDown();
  if (lbsClient_) lbsClient_->shutDown();
  baseevent::NotifyDestroy();
  transport::InstallCallback(nullptr);
  app::RegisterCallback(nullptr);

  apClient_->releasePending();
  serviceClient_.reset();
  apClient_.reset();
  lbsClient_.reset();
  log_close();
  NORQ_LOG_INFO("ServicePrivate destroyed!");
}

void ServicePrivate::login(const std::string& account, const Service::ExtrasInfo& extras,
                           APClient::LoginCallback callback) {
  if (isShuttingDown()) return;
  const APClient::LoginId id = apClient_->beginLogin(account, extras, std::move(callback));
  if (apClient_->isConnected()) return apClient_->login();

  if (!lbsClient_) lbsClient_ = std::make_shared<APLbsClient>(&config_);
  const auto onResult = [this, id](const base::Result& result, const APLbsClient::ServerList& servers) {
    onServerList(id, result, servers);
  };
  lbsClient_->login(onResult, lbsDebugAddress_);
}

void ServicePrivate::onServerList(APClient::LoginId login, const base::Result& result,
                                  const APLbsClient::ServerList& servers) {
  NORQ_LOG_INFO("login aplbs server finished! host count=%_", servers.size());
  if (!apClient_->isCurrent(login)) return;
  if (servers.empty()) return apClient_->completeLogin(result.succeeded() ? noServerResult() : result, nullptr);
  connectTo(servers);
}

void ServicePrivate::connectTo(const APLbsClient::ServerList& servers) {
  if (!apDebugServer_.host.empty()) {
    NORQ_LOG_INFO("use debug ap host %_:%_", apDebugServer_.host, apDebugServer_.port);
    return apClient_->connect({apDebugServer_.host}, {apDebugServer_.port});
  }
  std::vector<std::string> hosts;
  std::vector<uint16_t> ports;
  for (const APLbsClient::ServerInfo& server : servers) {
    hosts.push_back(server.host);
    ports.push_back(server.port);
    NORQ_LOG_INFO("ap host %_: %_:%_", hosts.size(), server.host, server.port);
  }
  apClient_->connect(hosts, ports);
}

void ServicePrivate::logout(APClient::ResultCallback callback) {
  if (!isShuttingDown()) apClient_->logout(std::move(callback));
}

void ServicePrivate::setLBSDebugAddr(const std::string& address) {
  if (holdsPort(address)) {
    NORQ_LOG_WARN(
        "setLBSDebugAddr(%_): the LBS address takes no port; the LBS is asked on port %_, and the whole text is "
        "looked up as a host name",
        address, vantry::protocol::aplbs::kLbsPort);
  }
  lbsDebugAddress_ = address;
}

void ServicePrivate::enableConsoleLog(bool enable) { log_enable_console_log(enable); }

uint32_t ServicePrivate::GetClientVersion() {
  NORQ_LOG_DEBUG("%_", NORQ_SITE.function);
  return 0;
}

app::DeviceRecord ServicePrivate::DescribeDevice() {
  return {.name = config_.deviceName, .platform = base::platform()};
}

}  // namespace norq::signalling
