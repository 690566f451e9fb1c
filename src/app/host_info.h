#pragma once

#include <cstdint>
#include <string>

#include "app/proxy_settings.h"

namespace norq::app {

struct AccountInfo {
  int64_t uin = 0;  ///< 0 while nobody is logged in.
  std::string username;
  bool has_account = false;
};

struct DeviceRecord {
  std::string name;
  std::string platform;
};

/// What only the application knows. Called on any of the library's threads.
class Callback {
 public:
  virtual ~Callback() = default;

  virtual bool GetProxyInfo(const std::string& /*host*/, ProxySettings& /*proxy*/) { return false; }
  /// The directory in which the transport may keep files.
  virtual std::string GetAppFilePath() = 0;
  virtual AccountInfo GetAccountInfo() = 0;
  virtual uint32_t GetClientVersion() = 0;
  virtual DeviceRecord DescribeDevice() = 0;
};

/// `callback` is not owned, and must outlive the transport. Null uninstalls.
void RegisterCallback(Callback* callback);

// Without a callback these log an assertion and give an empty answer.
ProxySettings GetProxyInfo(const std::string& host);
std::string GetAppFilePath();
AccountInfo GetAccountInfo();
uint32_t GetClientVersion();

}  // namespace norq::app
