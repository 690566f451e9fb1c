#include "app/host_info.h"

#include <atomic>

#include "log/log.h"

namespace norq::app {
namespace {

constinit std::atomic<Callback*> sg_callback{nullptr};

Callback* InstalledCallback(const SourceSite& caller) {
  Callback* const callback = sg_callback;
  if (callback == nullptr && log_level_enabled(LogLevel::kFatal)) {
    LogRecord(LogLevel::kFatal, kLogTag, caller).MarkAssertion("sg_callback != NULL");
  }
  return callback;
}

}  // namespace

void RegisterCallback(Callback* callback) { sg_callback = callback; }

ProxySettings GetProxyInfo(const std::string& host) {
  ProxySettings proxy;
  if (Callback* const callback = InstalledCallback(NORQ_SITE)) callback->GetProxyInfo(host, proxy);
  return proxy;
}

std::string GetAppFilePath() {
  Callback* const callback = InstalledCallback(NORQ_SITE);
  return callback != nullptr ? callback->GetAppFilePath() : std::string();
}

AccountInfo GetAccountInfo() {
  Callback* const callback = InstalledCallback(NORQ_SITE);
  return callback != nullptr ? callback->GetAccountInfo() : AccountInfo();
}

uint32_t GetClientVersion() {
  Callback* const callback = InstalledCallback(NORQ_SITE);
  return callback != nullptr ? callback->GetClientVersion() : 0;
}

}  // namespace norq::app
